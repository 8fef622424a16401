import{K as a}from"./DO0KNDEv.js";a();
