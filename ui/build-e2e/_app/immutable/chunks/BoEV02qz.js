import{c as n}from"./Ck6Mp9YX.js";function i(o={}){return n("plugin:dialog|open",{options:o})}export{i as open};
