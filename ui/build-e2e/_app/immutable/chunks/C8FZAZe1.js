import{c as o}from"./Ck6Mp9YX.js";let r=null;function l(){return r??=o("plugin:os|platform")}export{l as platform};
