import{l as o,s as r}from"../chunks/DzpfitAN.js";export{o as load_css,r as start};
