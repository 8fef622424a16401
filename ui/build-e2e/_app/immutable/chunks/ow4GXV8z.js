function e(r){return new Worker(""+new URL("../workers/pdf.worker.min-BqHvRgfW.js",import.meta.url).href,{name:r?.name})}export{e as default};
