import{c as e}from"./Ck6Mp9YX.js";const s=(o=0)=>e("plugin:process|exit",{code:o}),t=()=>e("plugin:process|restart");export{s as exit,t as relaunch};
