import { h as getContext, g as attributes, i as ensure_array_like, aa as element, d as derived, ab as fallback, ac as to_array } from "./index.js";
import "clsx";
const defaultAttributes = {
  xmlns: "http://www.w3.org/2000/svg",
  width: 24,
  height: 24,
  viewBox: "0 0 24 24",
  fill: "none",
  stroke: "currentColor",
  "stroke-width": 2,
  "stroke-linecap": "round",
  "stroke-linejoin": "round"
};
const mergeClasses = (...classes) => {
  const tokens = /* @__PURE__ */ new Set();
  for (const cls of classes) {
    if (typeof cls !== "string")
      continue;
    for (const token of cls.split(/\s+/)) {
      if (token)
        tokens.add(token);
    }
  }
  return [...tokens].join(" ");
};
function isDefined(value) {
  return value !== null && value !== void 0;
}
function buildLucideIconNode(icon, params = {}) {
  const attributeNames = params.attributeNames ?? {};
  const getAttributeName = (attributeName) => attributeNames[attributeName] ?? attributeName;
  const viewBoxWidth = icon.size ?? icon.width ?? defaultAttributes["width"];
  const viewBoxHeight = icon.size ?? icon.height ?? defaultAttributes["height"];
  const aliasClassNames = icon.aliases?.filter((alias) => typeof alias === "string" && alias.trim() !== "").map((alias) => `lucide-${alias}`) ?? [];
  const iconClassNames = [...icon.name ? [`lucide-${icon.name}`] : [], ...aliasClassNames];
  const classNamesFromClassName = params.className?.split(" ").filter(Boolean) ?? [];
  const className = params.includeDefaultClasses === false ? mergeClasses(...classNamesFromClassName) : mergeClasses("lucide", ...iconClassNames, ...classNamesFromClassName);
  let calculatedStrokeWidth = params.strokeWidth ?? defaultAttributes["stroke-width"];
  if (params.absoluteStrokeWidth) {
    const scaled = Number(calculatedStrokeWidth) * Number(icon.size ?? icon.width ?? defaultAttributes["width"]) / Number(params.size ?? params.width ?? defaultAttributes["width"]);
    if (Number.isFinite(scaled))
      calculatedStrokeWidth = scaled;
  }
  const attributes2 = {
    ...Object.entries(defaultAttributes).reduce((attrs, [attrName, value]) => {
      attrs[getAttributeName(attrName)] = value;
      return attrs;
    }, {}),
    ..."color" in params && params.color && {
      [getAttributeName("stroke")]: params.color
    },
    ..."size" in params && isDefined(params.size) && {
      [getAttributeName("width")]: params.size,
      [getAttributeName("height")]: params.size
    },
    ..."width" in params && isDefined(params.width) && {
      [getAttributeName("width")]: params.width
    },
    ..."height" in params && isDefined(params.height) && {
      [getAttributeName("height")]: params.height
    },
    [getAttributeName("stroke-width")]: calculatedStrokeWidth,
    ...className && {
      [getAttributeName("class")]: className
    },
    [getAttributeName("viewBox")]: `0 0 ${viewBoxWidth} ${viewBoxHeight}`,
    ...params.hasA11yProp === false ? {
      [getAttributeName("aria-hidden")]: "true"
    } : {},
    ..."attributes" in params && params.attributes
  };
  return [
    "svg",
    attributes2,
    icon.node.map((child) => {
      const [name, attrs, children] = child;
      const nextAttrs = params.nonScalingStroke ? { [getAttributeName("vector-effect")]: "non-scaling-stroke", ...attrs } : attrs;
      return children ? [name, nextAttrs, children] : [name, nextAttrs];
    })
  ];
}
const hasA11yProp = (props) => {
  if (props == null || typeof props !== "object") {
    return false;
  }
  for (const prop in props) {
    if (Object.prototype.hasOwnProperty.call(props, prop) && (prop.startsWith("aria-") || prop === "role" || prop === "title") && props[prop] != null) {
      return true;
    }
  }
  return false;
};
const LucideContext = /* @__PURE__ */ Symbol("lucide-context");
const getLucideContext = () => getContext(LucideContext);
function Icon($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    const globalProps = getLucideContext() ?? {};
    const {
      color = globalProps.color ?? "currentColor",
      size = globalProps.size ?? 24,
      width = size,
      height = size,
      strokeWidth = globalProps.strokeWidth ?? 2,
      absoluteStrokeWidth = globalProps.absoluteStrokeWidth ?? false,
      nonScalingStroke = globalProps.nonScalingStroke ?? false,
      iconNode = [],
      icon = { node: iconNode, aliases: [], size: 24 },
      class: propsClass,
      children,
      $$slots,
      $$events,
      ...props
    } = $$props;
    const hasAccessibleProp = derived(() => Boolean(children) || hasA11yProp(props));
    const $$d = derived(() => buildLucideIconNode(icon, {
      color,
      width,
      height,
      strokeWidth,
      absoluteStrokeWidth,
      nonScalingStroke,
      // @TODO: maybe drop the extra `lucide-icon` class altogether.
      className: mergeClasses("lucide-icon", globalProps.class),
      hasA11yProp: hasAccessibleProp(),
      attributes: props
    })), $$derived_array = derived(() => to_array($$d(), 3)), svgAttributes = derived(() => $$derived_array()[1]), builtIconNode = derived(() => fallback($$derived_array()[2], () => [], true));
    const iconAttributes = derived(() => ({
      ...svgAttributes(),
      class: [...svgAttributes().class.split(" "), propsClass]
    }));
    $$renderer2.push(`<svg${attributes({ ...iconAttributes() }, void 0, void 0, void 0, 3)}><!--[-->`);
    const each_array = ensure_array_like(builtIconNode());
    for (let $$index = 0, $$length = each_array.length; $$index < $$length; $$index++) {
      let [tag, attrs] = each_array[$$index];
      element($$renderer2, tag, () => {
        $$renderer2.push(`${attributes({ ...attrs }, void 0, void 0, void 0, 3)}`);
      });
    }
    $$renderer2.push(`<!--]-->`);
    children?.($$renderer2);
    $$renderer2.push(`<!----></svg>`);
  });
}
const n1$7 = (n, one, many) => n === 1 ? one : many;
const blocks_it = {
  blocks: {
    choose: "Scegli una sezione",
    missingAnswers: (n) => n1$7(n, "1 domanda senza risposta", `${n} domande senza risposta`),
    visibility: { admin: "Solo team", client_read: "Il cliente vede", client_write: "Il cliente scrive" },
    teamOnly: "Solo team",
    comingSoon: "Questo blocco arriva con uno dei prossimi aggiornamenti dell'app.",
    empty: "Ancora niente qui.",
    loadError: "Non riusciamo a caricare questo blocco.",
    noFields: "Ancora nessun campo.",
    overview: {
      sites: "Siti",
      main: "Sito principale",
      openSite: "Apri il sito",
      copyLink: "Copia il link",
      status: "Stato",
      statusLead: "A che punto siamo adesso.",
      facts: "In breve",
      waitsOnYou: "Aspetta te",
      loading: "Caricamento…",
      unavailable: "Non disponibile",
      feedbackOpen: (n) => n1$7(n, "1 nota aperta", `${n} note aperte`),
      feedbackDone: (n) => n1$7(n, "1 già gestita", `${n} già gestite`),
      feedbackHint: "Indica il sito per lasciare una nota.",
      kanbanDoing: (n) => `${n} in corso`,
      kanbanDone: (done, total) => `${done} su ${total} fatti`,
      kanbanEmpty: "Ancora nessuna scheda.",
      timelineNext: (title) => `Prossima: ${title}`,
      timelineNone: "Nessuna data in arrivo.",
      questionsClient: (n) => n1$7(n, "1 domanda per te", `${n} domande per te`),
      questionsAdmin: (n) => n1$7(n, "1 risposta da leggere", `${n} risposte da leggere`),
      questionsNone: "Nessuna domanda aperta.",
      formMissing: (n) => n1$7(n, "1 risposta mancante", `${n} risposte mancanti`),
      formDone: "Tutto risposto.",
      files: (n) => n1$7(n, "1 file", `${n} file`),
      filesLatest: (name) => `Ultimo: ${name}`,
      filesNone: "Ancora nessun file.",
      reportLatest: (title) => `Ultimo report: ${title}`,
      reportNone: "Ancora nessun report.",
      items: (n) => n1$7(n, "1 elemento", `${n} elementi`)
    },
    addNote: "Aggiungi una nota",
    notePlaceholder: "Scrivi una nota…",
    delete: "Cancella",
    edit: "Modifica",
    open: "Apri",
    settings: "Blocchi",
    settingsLead: "Quali blocchi ha questa company, e chi li vede. Le note interne restano solo vostre.",
    info: "Informazioni",
    addLink: "Aggiungi un link",
    linkLabel: "Etichetta",
    linkUrl: "Indirizzo",
    questions: "Domande",
    addQuestion: "Aggiungi una domanda",
    questionLabel: "Domanda",
    longAnswer: "Risposta lunga",
    noBlocks: "Questo modulo non ha ancora blocchi da mostrare.",
    edited: "modificato",
    unread: "Novità dall'ultima visita",
    deleteNoteTitle: "Cancellare questa nota?",
    deleteLead: "Non si può annullare."
  },
  roleTabs: { label: "Gruppo di schede", general: "Generale", client: "Solo cliente", admin: "Solo admin" },
  files: {
    share: "Mostra al cliente",
    makeTeamOnly: "Rendi solo team",
    shared: "Ora il cliente lo vede.",
    madeTeamOnly: "Ora lo vede solo il team.",
    uploadTeamOnly: "Carica come «solo team»: il cliente non li vede finché non li condividi",
    stage: { label: "Sfondo", light: "Chiaro", dark: "Scuro", transparent: "Trasparente" },
    uploadOriginal: "Immagini originali: non convertirle in WebP (per la stampa o per un grafico)",
    optimizeFailed: (detail) => `Non riesco a preparare l'immagine: ${detail}`,
    root: "Tutti i file",
    newFolder: "Nuova cartella",
    folderName: "Nome della cartella",
    create: "Crea",
    rename: "Rinomina",
    toArchive: "Aggiungi all'archivio",
    archived: "Aggiunto all'archivio, con il sito e il cliente come tag: sarà cercabile appena indicizzato.",
    moveTo: "Sposta in",
    actions: "Azioni",
    save: "Salva",
    items: (n) => n === 0 ? "Vuota" : n1$7(n, "1 elemento", `${n} elementi`),
    emptyFolder: "Questa cartella è vuota.",
    moved: "Spostato.",
    deleteFolderTitle: (name) => `Cancellare la cartella «${name}»?`,
    deleteFolderLead: "La cartella è vuota: sparisce dall'app.",
    notEmptyHint: "Per cancellarla, prima svuotala.",
    dropHere: "Rilascia qui",
    drop: "Trascina qui i file, oppure",
    choose: "sceglili",
    hint: "Fino a 50 MB per file. Li vede anche il team Tavlo.",
    hintTeam: "Fino a 50 MB per file.",
    tooBig: (name) => `«${name}» supera i 50 MB.`,
    uploading: "Caricamento…",
    uploaded: (n) => n1$7(n, "File caricato.", `${n} file caricati.`),
    saved: "Salvato nella cartella Download.",
    show: "Mostra",
    empty: "Ancora nessun file.",
    byTavlo: "Tavlo",
    byYou: "Tu",
    byClient: "Cliente",
    deleteTitle: (name) => `Cancellare «${name}»?`,
    deleteLead: "Il file sparisce dall'app e dal nostro archivio. Chi l'ha già scaricato ne tiene la sua copia.",
    deleteLeadVersions: "Il file e le sue versioni precedenti spariscono dall'app e dal nostro archivio. Chi li ha già scaricati ne tiene la sua copia.",
    updated: (when) => `aggiornato ${when}`,
    versionUpdated: (v, when) => `v${v} · aggiornato ${when}`,
    newVersion: "Nuova versione",
    newVersionTitle: (name) => `Nuova versione di «${name}»`,
    newVersionLead: "Il file che scegli prende il posto di quello attuale, nella stessa cartella: chi lo apre trova subito la versione nuova.",
    pickFile: "Scegli un file",
    pickAnother: "Scegline un altro",
    keepPrevious: "Tieni la versione attuale",
    keepPreviousHint: "Quella attuale resta scaricabile da «Versioni precedenti». Senza la spunta viene sovrascritta.",
    uploadVersion: "Carica la versione",
    versionUploaded: "Nuova versione caricata.",
    versions: "Versioni precedenti",
    versionsTitle: (name) => `Versioni precedenti di «${name}»`,
    versionsLead: "Ogni versione resta scaricabile.",
    current: (v) => `In uso: v${v}`
  },
  kanban: {
    preview: "Anteprima",
    write: "Scrivi",
    nothingToPreview: "Niente da mostrare.",
    draggable: "Scheda: trascinala in un’altra colonna, o premi Invio per aprirla",
    addCard: "Aggiungi",
    cardTitle: "Titolo",
    cardTitlePh: "Cosa c’è da fare?",
    description: "Dettagli",
    column: "Colonna",
    due: "Scadenza",
    noDue: "Nessuna data",
    overdue: "scaduta",
    discussion: "Discussione",
    noComments: "Nessun commento. Scrivi qui per parlare di questa scheda.",
    commentPh: "Scrivi un commento…",
    comment: "Commenta",
    new: "Nuova",
    newCount: (n) => `${n} da leggere`,
    markAllRead: "Segna tutte come lette",
    markUnread: "Segna come da leggere",
    editCard: "Modifica la scheda",
    save: "Salva",
    empty: "Nessuna scheda.",
    proposed: "Proposta",
    proposedHint: "L'ha trovato la ricerca dei bandi: lo vede solo il team. Riscrivi il testo per il cliente, poi approvalo. Se non va bene, premi Cancella: non torna più.",
    approve: "Approva per il cliente",
    dragHint: "Trascina le schede per spostarle.",
    conflict: "Nel frattempo qualcun altro ha modificato questa scheda: l'abbiamo ricaricata, controlla e riprova.",
    search: "Cerca nelle schede…",
    noMatch: "Nessuna scheda corrisponde.",
    deleteLead: "La scheda sparisce dalla bacheca, per te e per il team. Non si può annullare."
  },
  chat: { tavlo: "Tavlo", client: "Cliente", team: (name) => `Tavlo · ${name}` },
  timeline: {
    add: "Aggiungi una data",
    date: "Data",
    title: "Cosa succede",
    titlePh: "Consegna dei testi, messa online…",
    description: "Dettagli",
    today: "Oggi",
    empty: "Ancora nessuna data in calendario.",
    edit: "Modifica la data",
    save: "Salva"
  },
  form: {
    save: "Salva le risposte",
    saved: "Risposte salvate.",
    changedMeanwhile: "Nel frattempo qualcun altro ha cambiato le risposte: le abbiamo ricaricate. Le tue modifiche sono ancora nei campi: controlla e salva di nuovo.",
    lastSaved: "Ultimo salvataggio",
    noQuestionsClient: "Per ora non abbiamo domande per te.",
    noQuestionsAdmin: "Nessuna domanda: aggiungile nelle impostazioni del modulo, blocco Domande.",
    progress: (answered, total) => `${answered} di ${total} con una risposta`,
    lastSavedAgo: (when) => `Salvate ${when}`,
    notAnswered: "Senza risposta",
    answerPh: "La tua risposta…"
  }
};
const __vite_glob_0_0 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: blocks_it
}, Symbol.toStringTag, { value: "Module" }));
const brand_it = {
  brand: {
    export: "Scarica brand.md",
    exportHint: "Il marchio in un file da dare a un'AI, a un grafico o a un'agenzia.",
    exported: "brand.md salvato nella cartella Download.",
    palette: {
      empty: "Ancora nessun colore del marchio.",
      add: "Aggiungi un colore",
      edit: "Modifica il colore",
      name: "Nome",
      role: "Ruolo",
      rolePh: "Dove si usa: sfondi, pulsanti, titoli…",
      share: "Quota (%)",
      cmykHint: "RGB si ricava dal HEX. Il CMYK, se non lo scrivi, è calcolato: per la stampa vale quello della tipografia.",
      proportions: "Proporzioni dei colori del marchio",
      copyHex: "Copia il HEX",
      copied: (value) => `Copiato: ${value}`,
      deleteTitle: (name) => `Eliminare il colore «${name}»?`
    },
    typography: {
      empty: "Ancora nessun carattere del marchio.",
      add: "Aggiungi un carattere",
      edit: "Modifica il carattere",
      family: "Famiglia",
      role: "Ruolo",
      rolePh: "Titoli, testi…",
      weights: "Pesi",
      usage: "Uso",
      usagePh: "Quando e come usarlo.",
      sourceField: "Dove trovarlo",
      source: "Fonte",
      sample: "Esempio",
      faces: "Caratteri",
      scale: "Scala tipografica",
      example: "Testo di esempio",
      addLevel: "Aggiungi un livello",
      editLevel: "Modifica il livello",
      proposeScale: "Crea la scala",
      completeScale: "Completa la scala",
      scaleEmpty: "Ancora nessuna scala tipografica.",
      scaleEmptyTeam: "Ancora nessuna scala: «Crea la scala» ne propone una professionale dai caratteri del marchio, poi la regoli.",
      level: "Livello",
      size: "Dimensione (px)",
      lineHeight: "Interlinea",
      weight: "Peso",
      tracking: "Spaziatura (%)",
      upper: "Maiuscolo",
      levelHint: "Interlinea in volte la dimensione (1,5 = 150%). Spaziatura in percentuale della dimensione, anche negativa.",
      levels: {
        h1: "Titolo · H1",
        h2: "Titolo · H2",
        h3: "Titolo · H3",
        h4: "Titolo · H4",
        h5: "Titolo · H5",
        h6: "Etichetta · H6",
        body: "Testo",
        small: "Nota"
      },
      headingSample: "Pasta fresca, ogni mattina",
      bodySample: "Facciamo la pasta a mano ogni mattina con la farina della valle e le uova della cascina qui accanto, e la cuciniamo come facevano le nostre nonne.",
      sampleText: [
        { level: "h6", text: "Il nostro menù" },
        { level: "h1", text: "Trattoria del Borgo" },
        { level: "body", text: "Piatti di stagione, prodotti del territorio e una carta dei vini scelta bottiglia per bottiglia." },
        { level: "h2", text: "Antipasti" },
        { level: "body", text: "Salumi delle colline, formaggi stagionati e focaccia calda." },
        { level: "h3", text: "Primi" },
        { level: "body", list: ["Tagliatelle al ragù", "Ravioli di zucca burro e salvia", "Zuppa di ceci e rosmarino"] },
        { level: "h4", text: "Secondi" },
        { level: "body", text: "Maiale cotto a lungo, trota alla griglia e verdure dell'orto." },
        { level: "h5", text: "Dolci" },
        { level: "small", text: "Segnalaci eventuali allergie: ogni piatto si può adattare." }
      ],
      deleteTitle: (name) => `Eliminare il carattere «${name}»?`
    }
  }
};
const __vite_glob_0_1 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: brand_it
}, Symbol.toStringTag, { value: "Module" }));
const claude_it = {
  claudeCheck: {
    checking: "Controlliamo Claude Code su questo computer…",
    ready: (v) => `Claude Code pronto${v ? ` (${v})` : ""}.`,
    installTitle: "Serve Claude Code su questo computer",
    installLead: "Questa parte lavora con il tuo Claude Code: lo installi una volta, dal Terminale, e poi fai l'accesso con il tuo account Claude.",
    install: "Installa nel Terminale",
    loginTitle: "Fai l'accesso a Claude Code",
    loginLead: "Claude Code c'è, ma non ha ancora un account collegato. Si apre il Terminale: segui le istruzioni e accedi con il tuo account Claude.",
    login: "Accedi nel Terminale",
    recheck: "Controlla di nuovo",
    why: "Il resto del modulo funziona anche senza: servono solo i bottoni che fanno lavorare Claude.",
    showDetails: (n) => `Mostra i dettagli${n !== 0 ? ` (${n})` : ""}`,
    hideDetails: "Nascondi i dettagli",
    openTerminal: "Apri nel Terminale",
    resultOk: "Finito",
    resultFailed: "Finito con un errore",
    turns: (n) => `${n} passaggi`,
    exit: (c) => c === 0 ? "Chiuso." : `Chiuso con il codice ${c ?? "?"}.`
  }
};
const __vite_glob_0_2 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: claude_it
}, Symbol.toStringTag, { value: "Module" }));
const SUPPORT_EMAIL = "supporto@tavlo.studio";
const client_it = {
  app: {
    companies: "Aziende",
    home: "Home",
    modules: "Moduli",
    groups: {
      sites: "Progetti web",
      messaging: "Messaggistica",
      admin: "Amministrazione",
      integrations: "Integrazioni",
      other: "Altri moduli"
    },
    noModulesNav: "Ancora nessun modulo",
    greeting: (hour, name) => `${hour < 13 ? "Buongiorno" : hour < 18 ? "Buon pomeriggio" : "Buonasera"}${name ? `, ${name}` : ""}!`,
    homeLead: (company) => `Cosa facciamo oggi per ${company}?`,
    findModule: "Cerca un modulo…",
    noModuleFound: "Nessun modulo corrisponde alla ricerca.",
    noModulesTitle: (company) => `Nessun modulo attivo per ${company}.`,
    noModulesLead: "Appena il team Tavlo attiva un modulo per te, lo trovi qui.",
    yourModules: "I tuoi moduli",
    modulesError: "Non riusciamo a caricare i moduli. Riprova tra poco.",
    comingSoon: "Questa parte dell'app arriva con uno dei prossimi aggiornamenti.",
    noCompanyTitle: "Il tuo account non è ancora collegato a un'azienda.",
    noCompanyLead: (email) => `Sei entrato come ${email}. Scrivi a ${SUPPORT_EMAIL} e collegheremo questo account alla tua azienda.`
  },
  viewAs: {
    open: "Vedi come il cliente",
    banner: (company) => `Stai vedendo l'app come un contatto di ${company}: qui si guarda e basta.`,
    back: "Torna all'admin"
  },
  moduleStatus: {
    trial: "In prova",
    trialUntil: (date) => `In prova fino al ${date}`
  },
  modules: {
    site_builder: { name: "Progetti web", description: "I tuoi siti, costruiti e pubblicati con Claude Code da questo computer.", cta: "Apri i progetti" },
    site_feedback: { name: "Revisione del sito", description: "Indica un punto qualsiasi del sito e dicci cosa cambiare.", cta: "Rivedi il sito" },
    whatsapp: { name: "WhatsApp Business", description: "Le conversazioni WhatsApp con i clienti, con l'aiuto dell'AI.", cta: "Apri le chat" },
    telegram: { name: "Telegram", description: "Il tuo bot Telegram e le sue conversazioni in un posto solo.", cta: "Apri le chat" },
    quotes: { name: "Preventivi", description: "Preventivi dal tuo catalogo in pochi minuti, pronti da inviare.", cta: "Fai un preventivo" },
    mcp: { name: "Strumenti collegati", description: "Gli strumenti di tutti i giorni collegati all'AI, che così lavora con i tuoi dati.", cta: "Vedi gli strumenti" },
    archivio: { name: "Archivio", description: "I tuoi documenti sul tuo computer: li cerchi e fai domande, e Claude risponde citando le fonti.", cta: "Apri l'archivio" },
    progetto: { name: "Progetto", description: "A che punto è il progetto: cosa stiamo facendo, cosa ci serve da te, le prossime date.", cta: "Segui il progetto" },
    manutenzione: { name: "Manutenzione", description: "Aggiornamenti, backup e controlli che tengono in salute il sito.", cta: "Vedi i controlli" },
    conformita: { name: "AI Act e GDPR", description: "I documenti e i controlli per usare AI e dati nel rispetto delle regole.", cta: "Controlla la conformità" },
    analisi: { name: "Analisi", description: "Come lavora oggi l'azienda e dove l'AI ti fa risparmiare tempo.", cta: "Leggi l'analisi" },
    automazioni: { name: "Automazioni", description: "Il lavoro ripetitivo affidato ad automazioni che vanno da sole.", cta: "Vedi le automazioni" },
    onboarding: { name: "Si parte", description: "I primi passi insieme: cosa ci serve per partire.", cta: "Inizia" },
    bandi: { name: "Bandi e agevolazioni", description: "Bandi e agevolazioni adatti all'azienda, e a che punto è ogni domanda.", cta: "Vedi i bandi" },
    contenuti: { name: "Contenuti", description: "Post, articoli e newsletter pianificati e preparati con te.", cta: "Pianifica i contenuti" },
    fatture: { name: "Fatture e canone", description: "Le tue fatture e lo stato del canone, sempre a portata di mano.", cta: "Vedi le fatture" },
    brand: { name: "Brand identity", description: "Colori, caratteri e loghi del tuo marchio in un posto solo.", cta: "Apri il brand" }
  },
  todo: {
    title: "Da fare per te",
    untitled: "Senza titolo",
    blocking: "blocca il lavoro",
    all: (count) => `Mostra tutte (${count})`,
    fewer: "Mostra meno",
    kinds: {
      question: "Domanda",
      approve: "Da approvare",
      task: "Da fare",
      verify: "Da controllare",
      answer: "Leggi la risposta",
      reply: "Nuova risposta"
    }
  },
  notify: {
    setting: "Notifiche sul computer",
    settingHint: "Nuove risposte e domande, quando l'app è in secondo piano.",
    newReply: "Nuova risposta da Tavlo",
    fromCompany: (company) => `Nuovo messaggio da ${company}`,
    openRequests: "Aprila in Richieste.",
    newQuestion: "Il team ti ha fatto una domanda"
  },
  profile: {
    menu: "Profilo",
    title: "Il tuo profilo",
    lead: "Nome, telefono e foto con cui ti vedono il team Tavlo e la tua azienda.",
    firstName: "Nome",
    lastName: "Cognome",
    phone: "Telefono",
    phonePlaceholder: "333 123 4567",
    phoneInvalid: "Questo numero non sembra valido per il paese scelto.",
    country: "Paese",
    countrySearch: "Cerca un paese o un prefisso",
    countryNone: "Nessun paese trovato.",
    email: "Email",
    save: "Salva",
    saved: "Profilo aggiornato",
    photoChange: "Cambia foto",
    photoRemove: "Togli la foto",
    photoType: "La foto deve essere PNG, JPG o WebP."
  }
};
const __vite_glob_0_3 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: client_it
}, Symbol.toStringTag, { value: "Module" }));
const core_it = {
  common: {
    emailUpdates: "Aggiornamenti via email",
    emailUpdatesHint: "Quando aggiorniamo i tuoi moduli: risposte, file, scadenze. Una email per modulo.",
    weeklyDigest: "Riepilogo settimanale",
    weeklyDigestHint: "Il lunedì, un'email con la settimana: cosa abbiamo fatto, cosa ti aspetta, le prossime date.",
    teamOnly: "Solo team",
    clientOnly: "Solo cliente",
    retry: "Riprova",
    cancel: "Annulla",
    close: "Chiudi",
    signOut: "Esci",
    startOver: "Ricomincia",
    unsaved: "Modifiche non salvate",
    clearSearch: "Cancella la ricerca",
    language: "Lingua"
  },
  startup: {
    loading: "Caricamento…",
    connecting: "Collegamento…",
    offlineTitle: "Non riusciamo a collegarci.",
    offlineFallback: "Non riusciamo a caricare il tuo account. Riprova tra poco.",
    stillSignedIn: "Il tuo accesso è ancora valido.",
    signInAgain: "Accedi di nuovo",
    updateReady: (version) => `È pronta la versione ${version}.`,
    updateFailed: (message) => `Aggiornamento non riuscito: ${message}`,
    updateInstall: "Installa e riavvia",
    updateLater: "Più tardi",
    updating: (version) => `Aggiornamento alla versione ${version}.`,
    downloaded: (downloaded, total) => `${downloaded} di ${total} MB`,
    downloadStarting: "Avvio del download…"
  },
  errorPage: {
    title: "Qualcosa non ha funzionato.",
    lead: "Questa schermata si è interrotta. Abbiamo già avvisato il team Tavlo: riprova, oppure torna all'inizio.",
    notFoundTitle: "Pagina non trovata.",
    notFoundLead: "Questa pagina non c'è. Torna all'inizio e riprova da lì.",
    retry: "Riprova",
    home: "Torna all'inizio",
    detail: "Dettagli"
  },
  login: {
    title: "Accedi a Tavlo",
    lead: "Usa l'email della tua azienda: ti mandiamo un codice, senza password.",
    signIn: "Accedi",
    awaitingTitle: "Completa l'accesso nella finestra che si è aperta.",
    awaitingLead: "Inserisci la tua email e il codice che ti arriva. La finestra si chiude da sola quando hai finito."
  },
  authErrors: {
    BROWSER_OPEN_FAILED: "Non siamo riusciti ad aprire la finestra di accesso. Riprova.",
    TIMEOUT: "L'accesso non si è concluso. Riprova quando vuoi.",
    OAUTH_DENIED: "Hai annullato l'accesso. Riprova quando vuoi.",
    OAUTH_ERROR: `L'accesso è stato rifiutato. Scrivici a ${SUPPORT_EMAIL} e lo sistemiamo.`,
    STATE_MISMATCH: "La risposta dell'accesso non corrisponde alla richiesta: per sicurezza ci siamo fermati. Riprova.",
    STATE_EXPIRED: "Il collegamento di accesso è scaduto. Riprova.",
    NONCE_MISMATCH: "La risposta dell'accesso non corrisponde alla richiesta: per sicurezza ci siamo fermati. Riprova.",
    CODE_EXCHANGE_FAILED: "Il collegamento di accesso è già stato usato o è scaduto. Riprova.",
    CLIENT_MISCONFIGURED: `L'app non è configurata bene per l'accesso. Scrivici a ${SUPPORT_EMAIL}.`,
    NETWORK_UNAVAILABLE: "Non riusciamo a collegarci. Controlla la connessione e riprova.",
    SHOPIFY_UNAVAILABLE: "Il servizio di accesso non risponde. Riprova tra un minuto."
  },
  sessionFailures: {
    session_expired: "La sessione è scaduta. Accedi di nuovo.",
    network_unavailable: "Non riusciamo a collegarci. Controlla la connessione e riprova.",
    shopify_unavailable: "Il servizio di accesso non risponde. Riprova tra un minuto."
  }
};
const __vite_glob_0_4 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: core_it
}, Symbol.toStringTag, { value: "Module" }));
const filesViewer_it = {
  files: {
    download: "Scarica",
    viewer: {
      unsupported: "Questo file non si può vedere qui.",
      openWithApp: "Apri con un'app",
      tooBig: "Questo file è troppo grande per l'anteprima. Scaricalo per aprirlo.",
      tooBigOffice: "Questo documento supera i 20 MB. Scaricalo per aprirlo.",
      failed: (message) => `L'anteprima non si è caricata: ${message}`,
      sheets: "Fogli",
      emptySheet: "Questo foglio è vuoto.",
      sheetCut: (rows, totalRows, cols, totalCols) => `Vedi ${rows} righe di ${totalRows} e ${cols} colonne di ${totalCols}. Scarica il file per vedere tutto.`
    }
  }
};
const __vite_glob_0_5 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: filesViewer_it
}, Symbol.toStringTag, { value: "Module" }));
const n1$6 = (n, one, many) => n === 1 ? one : many;
const quotes_it = {
  quotes: {
    loading: "Carico i preventivi…",
    tabs: { quotes: "Preventivi", catalog: "Prodotti e servizi", settings: "Impostazioni" },
    new: "Nuovo preventivo",
    fromText: "Da una richiesta",
    fromTextLead: "Incolla l'email o gli appunti della telefonata: Claude la legge su questo computer, cerca i prodotti nel catalogo e prepara la bozza. Le righe le controlli tu prima di mandarla.",
    fromTextPh: "Buongiorno, vorremmo un preventivo per…",
    makeDraft: "Prepara la bozza",
    drafting: "Claude sta leggendo…",
    noCatalog: "Il catalogo è vuoto: le righe si scrivono a mano finché non colleghi i prodotti in «Prodotti e servizi».",
    kpi: {
      all: "Preventivi",
      accepted: "Accettati",
      pending: "In attesa",
      rate: "Tasso di accettazione",
      drafts: (n) => n1$6(n, "una bozza", `${n} bozze`),
      count: (n) => n1$6(n, "un preventivo", `${n} preventivi`),
      rateNote: "sui preventivi accettati o rifiutati"
    },
    filterAll: "Tutti",
    empty: "Nessun preventivo ancora: creane uno nuovo o partendo da una richiesta.",
    number: "Numero",
    customer: "Cliente",
    date: "Data",
    status: "Stato",
    total: "Totale",
    statuses: { draft: "Bozza", sent: "Inviato", accepted: "Accettato", rejected: "Rifiutato" },
    title: (prefix, number, year) => `Preventivo ${prefix}${number}/${year}`,
    backToList: "Torna ai preventivi",
    duplicate: "Duplica",
    save: "Salva",
    saved: "Preventivo salvato.",
    deleted: "Preventivo eliminato.",
    creating: "Creo…",
    leaveTitle: "Uscire senza salvare?",
    leaveLead: "In questo preventivo ci sono modifiche non salvate.",
    leaveSave: "Salva ed esci",
    leaveDiscard: "Esci senza salvare",
    searchPh: "Cerca per cliente, numero, prodotto",
    sortLabel: "Ordina",
    sorts: {
      recent: "Più recenti",
      oldest: "Meno recenti",
      updated: "Modificati di recente",
      total_desc: "Totale più alto",
      total_asc: "Totale più basso",
      customer: "Cliente (A-Z)"
    },
    noMatch: "Nessun preventivo corrisponde.",
    more: (shown, total) => `Mostra altri (${shown} di ${total})`,
    deleteTitle: (title) => `Eliminare ${title}?`,
    deleteLead: "Il numero non viene riusato: il preventivo successivo prende il numero dopo.",
    unmatched: (words) => `Non abbiamo trovato nel catalogo: ${words}. Le righe ci sono con le parole del cliente e prezzo zero: completale tu.`,
    customerFields: { company: "Azienda", name: "Referente", vat: "Partita IVA", email: "Email", phone: "Telefono", address: "Indirizzo" },
    terms: "Condizioni",
    validUntil: "Valido fino al",
    notes: "Note",
    lines: "Righe",
    pickPh: "Aggiungi dal catalogo…",
    description: "Descrizione",
    qty: "Q.tà",
    um: "U.m.",
    price: "Prezzo",
    discount: "Sconto %",
    vat: "IVA %",
    amount: "Importo",
    noLines: "Nessuna riga: aggiungine una dal catalogo o scritta a mano.",
    freeLine: "Riga a mano",
    net: "Imponibile",
    vatOn: (rate, base) => `IVA ${rate}% su ${base}`,
    notNumber: "Non è un numero: resta il valore di prima.",
    savedWhat: (what) => `${what}: salvato.`,
    easyfatt: {
      tab: "Easyfatt",
      title: "Collegamento con Easyfatt",
      lead: "Easyfatt manda qui i prodotti e scarica i preventivi. Gli indirizzi e le credenziali valgono per questo modulo.",
      none: "Il collegamento non è ancora stato creato.",
      create: "Crea il collegamento",
      regenerate: "Rigenera le credenziali",
      regenerateTitle: "Rigenerare le credenziali?",
      regenerateLead: "Quelli di adesso smettono subito di funzionare: in Easyfatt vanno incollati quelli nuovi, sia per i prodotti sia per gli ordini.",
      regenerated: "Credenziali nuove: incollale in Easyfatt.",
      productsTitle: "Prodotti: Aggiorna prodotti su e-commerce",
      productsSteps: "In Easyfatt apri Strumenti › Aggiorna prodotti su e-commerce › Impostazioni e incolla indirizzo, login e password. Ogni invio aggiorna il catalogo che usano i preventivi.",
      quotesTitle: "Preventivi: Scarica ordini da e-commerce",
      quotesSteps: "In Easyfatt apri Strumenti › Scarica ordini da e-commerce › Impostazioni e incolla indirizzo, login e password. Easyfatt li prende come preventivi.",
      exported: (list) => `Arrivano in Easyfatt i preventivi in questi stati: ${list}. Le bozze restano in Tavlo.`,
      address: "Indirizzo",
      login: "Login",
      password: "Password",
      passwordHidden: "Mostrata solo quando viene creata: se non la hai più, rigenera le credenziali.",
      secret: "Non mandare questi dati per email o chat: chi li ha legge i preventivi e cambia il catalogo.",
      productsLast: (when, count, total) => `Ultimo invio il ${when}: ${count} voci, ${total} prodotti in catalogo.`,
      quotesLast: (when, count) => `Ultimo scaricamento il ${when}: ${count} preventivi.`,
      lastError: (when, error) => `Il ${when} non è andato a buon fine: ${error}`,
      neverProducts: "Easyfatt non ha ancora mandato prodotti.",
      neverQuotes: "Easyfatt non ha ancora scaricato preventivi."
    },
    settings: {
      issuer: "Chi emette il preventivo",
      issuerLead: "Questi dati compaiono in alto nel PDF.",
      issuerFields: { name: "Ragione sociale", vat: "Partita IVA", email: "Email", phone: "Telefono", address: "Indirizzo", iban: "IBAN" },
      defaults: "Valori per i nuovi preventivi",
      prefix: "Prefisso del numero",
      vat: "IVA delle nuove righe (%)",
      validityDays: "Validità (giorni)",
      priceField: "Listino",
      priceFieldHelp: "Le righe prendono il prezzo netto di questo listino; se c'è solo quello con IVA, lo scorporiamo.",
      payment: "Pagamento",
      notes: "Note standard"
    }
  },
  catalog: {
    whereTitle: "Dove sono i tuoi prodotti",
    whereLead: "Li usano i moduli che ne hanno bisogno: l'agente su WhatsApp li cerca mentre risponde, i preventivi ne prendono righe e prezzi. Sono quelli di oggi, non una copia fatta a mano.",
    sources: {
      easyfatt: "Danea Easyfatt",
      fattureincloud: "Fatture in Cloud",
      teamsystem: "TeamSystem",
      zucchetti: "Zucchetti",
      passepartout: "Passepartout (Mexal)",
      shopify: "Shopify",
      woocommerce: "WooCommerce",
      site: "Il tuo sito",
      file: "Un file o un foglio",
      other: "Altro"
    },
    whereLabel: "Raccontaci dove li tieni",
    wherePh: {
      fattureincloud: "Nell'anagrafica prodotti di Fatture in Cloud, listino base.",
      teamsystem: "In TeamSystem Studio, magazzino principale.",
      zucchetti: "Nel gestionale Zucchetti Ad Hoc, listino 1.",
      passepartout: "In Mexal, articoli del magazzino 1.",
      woocommerce: "Nel negozio WooCommerce su www.esempio.it.",
      easyfatt: "Nell'Easyfatt dell'ufficio, listino 1 al pubblico.",
      shopify: "Nel negozio Shopify, tutti i prodotti attivi.",
      site: "Nella pagina «Prodotti» del sito, con i prezzi.",
      file: "In un foglio Excel aggiornato ogni lunedì.",
      other: "Nel gestionale che usiamo in magazzino."
    },
    weConnect: "Lo colleghiamo noi da qui: ti scriviamo se ci serve un accesso.",
    howToSay: "Come l'agente parla dei prodotti",
    priceField: "Prezzi da usare",
    priceList: (n, gross) => `Listino ${n}, ${gross ? "IVA inclusa" : "IVA esclusa"}`,
    sayPrice: "Dice i prezzi",
    sayStock: "Dice la disponibilità",
    easyfattTitle: "Collegamento con Easyfatt",
    easyfattSteps: [
      "In Easyfatt apri Strumenti › Aggiorna prodotti su e-commerce.",
      "Nelle impostazioni incolla indirizzo, login e password qui sotto.",
      "Avvia l'aggiornamento: qui compare il numero di prodotti ricevuti.",
      "Ripetilo quando cambiano prezzi o articoli: conta sempre l'ultimo invio."
    ],
    easyfattEdition: "Serve un'edizione di Easyfatt con l'aggiornamento e-commerce (di solito Enterprise One o Enterprise).",
    address: "Indirizzo",
    login: "Login",
    password: "Password",
    passwordOnce: "Copiala adesso: per sicurezza non la mostriamo più. Se la perdi, ne crei una nuova.",
    passwordSet: "Una password è già stata creata.",
    passwordNone: "Nessuna password ancora.",
    createPassword: "Crea la password",
    newPassword: "Crea una password nuova",
    synced: (n) => `${n} prodotti`,
    syncFailed: "Ultimo invio non riuscito",
    lastSync: (when, n) => `Ultimo invio il ${when}: ${n} voci.`,
    lastError: (when, error) => `Invio del ${when} non riuscito: ${error}`,
    neverSynced: "Easyfatt non ha ancora mandato niente.",
    searchTitle: (n) => `Cerca nel catalogo (${n} prodotti)`,
    searchLead: "Le stesse ricerche che fanno l'agente e i preventivi.",
    searchPh: "Nome, codice, marca…",
    search: "Cerca",
    code: "Codice",
    product: "Prodotto",
    price: "Prezzo",
    stock: "Disponibilità",
    noResults: "Nessun prodotto trovato.",
    save: "Salva",
    saved: "Salvato.",
    copy: "Copia",
    copied: "Copiato."
  }
};
const __vite_glob_0_6 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: quotes_it
}, Symbol.toStringTag, { value: "Module" }));
const n1$5 = (n, one, many) => n === 1 ? one : many;
const requests_it = {
  messages: {
    attach: "Allega file",
    removeFile: "Togli il file",
    saveFile: "Salva il file",
    delete: "Elimina",
    deleted: "Richiesta eliminata.",
    deleteTitle: (subject) => `Eliminare «${subject}»?`,
    deleteLead: "La richiesta sparisce per te e per il cliente. Si eliminano solo quelle chiuse.",
    title: "Richieste",
    lead: "Scrivi al team Tavlo: domande, modifiche, qualsiasi cosa ti serva. Ti rispondiamo qui.",
    leadAdmin: "Le richieste dei clienti e le vostre risposte.",
    nav: "Richieste",
    unreadLabel: (n) => n1$5(n, "1 richiesta da leggere", `${n} richieste da leggere`),
    waiting: (h) => h < 1 ? "Aspetta da meno di un'ora" : h === 1 ? "Aspetta da 1 ora lavorativa" : `Aspetta da ${h} ore lavorative`,
    waitingLabel: (h) => `Una richiesta aspetta la nostra risposta da ${h} ore lavorative`,
    filters: { open: "Aperte", closed: "Chiuse", all: "Tutte" },
    newThread: "Nuova richiesta",
    loading: "Carichiamo le richieste…",
    loadError: "Non riusciamo a caricare le richieste. Riprova tra poco.",
    emptyTitle: "Ancora nessuna richiesta",
    empty: "Ancora nessuna richiesta. Scrivici quando ti serve qualcosa: ti rispondiamo qui.",
    emptyAdmin: "Questo cliente non ha ancora richieste.",
    firstMessage: "Scrivi la prima richiesta",
    noneInFilter: "Nessuna richiesta qui.",
    pick: "Scegli una richiesta per leggerla.",
    back: "Tutte le richieste",
    closed: "Chiusa",
    tavlo: "Tavlo",
    you: "tu",
    messageCount: (n) => n1$5(n, "1 messaggio", `${n} messaggi`),
    resolve: "Chiudi la richiesta",
    reopen: "Riapri",
    resolved: "Richiesta chiusa.",
    reopened: "Richiesta riaperta.",
    closedNote: "Questa richiesta è chiusa. Se rispondi, la riapri.",
    reply: "Rispondi",
    replyPlaceholder: "Scrivi una risposta…",
    replyHint: "Il team Tavlo riceve un avviso e ti risponde qui.",
    replyHintAdmin: "Il cliente riceve un avviso per e-mail.",
    sent: "Richiesta inviata.",
    show: "Mostra",
    subject: "Oggetto",
    subjectPlaceholder: "Di cosa si tratta?",
    body: "Messaggio",
    bodyPlaceholder: "Raccontaci cosa ti serve…",
    about: "Riguarda",
    aboutNone: "Niente in particolare",
    send: "Invia",
    newLead: "Scrivi al team Tavlo. Puoi allegare file e immagini.",
    newLeadAdmin: "Scrivi al cliente. Riceve un avviso per e-mail.",
    writeAbout: "Scrivi a Tavlo su questo",
    writeAboutAdmin: "Scrivi al cliente su questo",
    openContext: (label) => `Apri ${label}`
  }
};
const __vite_glob_0_7 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: requests_it
}, Symbol.toStringTag, { value: "Module" }));
const screens_it = {
  connection: {
    offline: "Sei offline: il server non risponde.",
    retryIn: (seconds) => `Riprovo tra ${seconds} s…`,
    retrying: "Riprovo…",
    tryNow: "Riprova ora",
    details: "Dettagli",
    failed: "Il server non risponde. Riprovo da solo appena torna raggiungibile."
  },
  calendar: {
    month: "Mese",
    year: "Anno"
  },
  kanban: {
    noCommentsYet: "Nessun commento.",
    moreColumns: "Altre colonne"
  },
  files: {
    nameSlash: "Un nome non può contenere «/».",
    viewer: {
      emptyFile: "Questo file è vuoto (0 byte)."
    }
  }
};
const __vite_glob_0_8 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: screens_it
}, Symbol.toStringTag, { value: "Module" }));
const vault_it = {
  credentials: {
    lead: "Cifrata sul tuo computer prima di partire: la legge solo il team Tavlo. Nemmeno i nostri server la vedono in chiaro.",
    label: "A cosa serve",
    labelPh: "Pannello dell'hosting, registrar del dominio…",
    url: "Indirizzo",
    username: "Utente",
    password: "Password",
    notes: "Note",
    notesPh: "PIN, domande di sicurezza, quello che ci serve",
    send: "Cifra e invia",
    sent: "Credenziale cifrata e inviata.",
    sealedForTeam: "Cifrata · la legge solo il team Tavlo",
    notReady: "Il team Tavlo non ha ancora attivato le credenziali cifrate. Scrivici e lo facciamo subito.",
    empty: "Ancora nessuna credenziale.",
    show: "Mostra",
    hide: "Nascondi",
    copy: "Copia",
    copied: "Copiato.",
    openError: "Non riusciamo ad aprirla: è stata cifrata con un'altra chiave o modificata.",
    locked: "Le credenziali sono chiuse. Inserisci la passphrase del team per leggerle.",
    passphrase: "Passphrase del team",
    unlock: "Sblocca",
    lock: "Blocca",
    unlocked: "Sbloccate per questa sessione dell'app.",
    wrongPassphrase: "Passphrase sbagliata.",
    setupTitle: "Crea la chiave del team",
    setupLead: "Crea la chiave del team. La passphrase serve a tutto il team per leggere le credenziali: tenetela nel vostro gestore di password. Se si perde, le credenziali già ricevute non si possono più aprire, da nessuno.",
    passphraseRepeat: "Ripeti la passphrase",
    passphraseTooShort: "Almeno 12 caratteri.",
    passphraseMismatch: "Le due passphrase non coincidono.",
    create: "Crea la chiave"
  },
  vaultKey: {
    fingerprint: "Impronta della chiave del team",
    fingerprintHint: "È la stessa su tutti i computer del team: se qui è diversa, scrivici prima di inviare qualcosa.",
    servedMismatch: "La chiave che il server distribuisce non è quella che hai sbloccato: non far inviare credenziali ai clienti e controlla il server.",
    servedMissing: "Il server non distribuisce ancora una chiave del team.",
    changed: "La chiave del team è cambiata dall'ultimo invio da questo computer. Non cifriamo niente con una chiave che non possiamo garantire: scrivi al team Tavlo per confermarla.",
    trustNew: "Il team l'ha confermata: usa la nuova chiave"
  }
};
const __vite_glob_0_9 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: vault_it
}, Symbol.toStringTag, { value: "Module" }));
const n1$4 = (n, one, many) => n === 1 ? one : many;
const group$1 = (n) => new Intl.NumberFormat("it").format(n);
const work_it = {
  questions: {
    open: "Aperte",
    answered: "Risposte",
    closed: "Chiuse",
    drafts: "Bozze",
    blocking: "Bloccante",
    blockingHelp: "Il lavoro è fermo finché non rispondi.",
    status: { draft: "Bozza", open: "Aperta", answered: "Risposta", closed: "Chiusa", withdrawn: "Ritirata" },
    answerPh: "Scrivi la tua risposta…",
    orWrite: "oppure scrivi",
    send: "Invia la risposta",
    change: "Cambia la risposta",
    sent: "Risposta inviata.",
    previousAnswer: "Risposta precedente",
    yourAnswer: "La tua risposta",
    answeredBy: { client: "il cliente", tavlo: "il team Tavlo" },
    files: "File da guardare",
    emptyClient: "Nessuna domanda, per ora: quando ci serve qualcosa la trovi qui, e qui puoi farne una tu al team.",
    emptyAdmin: "Nessuna domanda. Le scrivi qui o le prepara Claude con lo strumento ask_client del server MCP di Tavlo.",
    emptyFilter: "Niente qui.",
    newQuestion: "Nuova domanda",
    composerPrompt: "Chiedi qualcosa al cliente…",
    questionPh: "Cosa ti serve sapere?",
    choicePh: "Una risposta possibile, Invio per aggiungerla",
    choiceMorePh: "Un'altra risposta…",
    choicesHelp: "Con le risposte pronte il cliente risponde con un clic.",
    sendShortcut: "⌘↵ per inviare",
    question: "Domanda",
    context: "Perché lo chiediamo",
    contextPh: "Una riga di contesto (Markdown)",
    choices: "Risposte possibili",
    choicesPh: "Una per riga",
    saveDraft: "Salva come bozza",
    sendNow: "Invia ora",
    sendDraft: "Invia",
    edit: "Modifica",
    save: "Salva",
    cancel: "Annulla",
    close: "Chiudi",
    closeHelp: "La risposta basta: la domanda si chiude.",
    reopen: "Riapri",
    reopenPh: "Cosa manca ancora? (serve per riaprire)",
    withdraw: "Ritira",
    delete: "Cancella",
    notePh: "Una nota per il cliente (facoltativa)",
    replies: "Note",
    pending: (n) => n1$4(n, "1 domanda ti aspetta", `${n} domande ti aspettano`),
    toRead: (n) => n1$4(n, "1 domanda da gestire", `${n} domande da gestire`),
    notNotified: "Nessuna email",
    notNotifiedHelp: "Il cliente la vede nell'app, ma non ha ricevuto nessuna email: parte con «Avvisa il cliente».",
    notify: "Avvisa il cliente",
    notifying: "Invio…",
    notifyLead: (n, m) => `${n1$4(n, "1 domanda aspetta", `${n} domande aspettano`)} il cliente${m > 0 ? ` (${n1$4(m, "1 nuova", `${m} nuove`)} dall'ultimo avviso)` : ""}. Un'email sola, con tutte: ai referenti del modulo (Il progetto → Referenti) o, se non ce ne sono, a tutti i contatti della company.`,
    notifyNone: "Nessuna domanda aspetta il cliente.",
    lastNotice: (when) => `Ultimo avviso ${when}`,
    notified: (n) => n1$4(n, "Email inviata a 1 contatto.", `Email inviata a ${n} contatti.`),
    notifyFailed: (list) => `Non è partita per: ${list}`,
    attach: "Allega",
    attaching: "Caricamento…",
    attachments: "Allegati",
    removeFile: "Togli il file",
    by: (name) => `da ${name}`,
    ask: "Chiedi al team",
    askTitle: "La tua domanda",
    askPh: "Cosa vuoi chiedere?",
    askHelp: "La legge il team e ti risponde qui. Arriva una notifica quando c'è la risposta.",
    askDetails: "Dettagli",
    askDetailsPh: "Quello che ci aiuta a rispondere (puoi incollare dei file)",
    askSend: "Invia la domanda",
    asked: "Domanda inviata al team.",
    askedBy: (name) => `Domanda di ${name}`,
    askedByYou: "La tua domanda",
    fromClient: "Dal cliente",
    waitingTeam: "Aspetta il team",
    teamAnswer: "La risposta del team",
    answerClientPh: "Rispondi al cliente…",
    answerClient: "Rispondi",
    answerClientHelp: "La risposta chiude la domanda; il cliente la riceve con una notifica e può riaprirla.",
    notEnough: "Non basta?",
    notEnoughPh: "Cosa non è ancora chiaro?",
    reopenAsk: "Chiedi ancora",
    withdrawAsk: "Ritira la domanda"
  },
  report: {
    month: "Mese",
    new: "Nuovo report",
    exists: "Il report di questo mese c'è già.",
    emptyAdmin: "Nessun report. Crea quello del mese, oppure lascia che il tuo Claude registri gli interventi man mano (add_report_entry).",
    emptyClient: "Il primo report arriva a fine mese.",
    draft: "Bozza",
    published: "Pubblicato",
    publish: "Pubblica",
    publishedToast: "Report pubblicato: il cliente lo vede.",
    unpublish: "Torna bozza",
    notify: "Avvisa il cliente",
    notifyAgain: "Avvisa di nuovo",
    lastNotice: (when) => `Ultimo avviso al cliente: ${when}.`,
    summary: "Riassunto per il cliente",
    summaryPh: "Qualche frase sul mese (Markdown)",
    saveSummary: "Salva il riassunto",
    noEntries: "Ancora nessun intervento registrato.",
    addEntry: "Aggiungi un intervento",
    date: "Data",
    kind: "Tipo",
    title: "Cosa è stato fatto",
    titlePh: "Aggiornamento plugin, prova di ripristino…",
    detail: "Dettagli",
    detailPh: "Versioni, tempi, quello che serve (Markdown)",
    kinds: { security: "Aggiornamento di sicurezza", update: "Aggiornamento", fix: "Correzione", backup: "Backup", check: "Controllo", other: "Altro" },
    count: (kind, n) => {
      const words = {
        security: ["aggiornamento di sicurezza", "aggiornamenti di sicurezza"],
        update: ["aggiornamento", "aggiornamenti"],
        fix: ["correzione", "correzioni"],
        backup: ["backup", "backup"],
        check: ["controllo", "controlli"],
        other: ["altro intervento", "altri interventi"]
      };
      const [one, many] = words[kind] ?? words.other;
      return n === 1 ? `1 ${one}` : `${n} ${many}`;
    }
  },
  automations: {
    empty: "Le tue automazioni compaiono qui appena sono attive.",
    notLinked: "Il blocco non è collegato a un cliente del CRM: imposta lo slug nelle impostazioni del modulo (Cliente nel CRM).",
    hoursSaved: "Ore risparmiate al mese",
    runs: "Esecuzioni, ultimi 30 giorni",
    count: "Automazioni",
    runsOf: (n) => n === 1 ? "1 esecuzione" : `${group$1(n)} esecuzioni`,
    errorsOf: (n) => n1$4(n, "1 errore", `${n} errori`),
    hoursOf: (h) => `${h} h/mese`,
    status: { attiva: "Attiva", in_pausa: "In pausa", errore: "Con errori" },
    noFigures: "I numeri delle esecuzioni non sono disponibili in questo momento."
  },
  links: {
    add: "Aggiungi un link",
    title: "Nome",
    titlePh: "Sito di prova, cartella condivisa…",
    url: "Indirizzo",
    urlPh: "esempio.it/prova",
    note: "Nota",
    notePh: "A cosa serve (facoltativa)",
    badUrl: "Scrivi un indirizzo web, come esempio.it o https://esempio.it.",
    empty: "Ancora nessun link.",
    edit: "Modifica il link",
    save: "Salva",
    open: "Apri",
    copy: "Copia il link",
    copied: "Link copiato."
  }
};
const __vite_glob_0_10 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: work_it
}, Symbol.toStringTag, { value: "Module" }));
const n1$3 = (n, one, many) => n === 1 ? one : many;
const blocks_en = {
  blocks: {
    choose: "Choose a section",
    missingAnswers: (n) => n1$3(n, "1 question without an answer", `${n} questions without an answer`),
    visibility: { admin: "Team only", client_read: "Client can see", client_write: "Client can write" },
    teamOnly: "Team only",
    comingSoon: "This block arrives with one of the next app updates.",
    empty: "Nothing here yet.",
    loadError: "We can't load this block.",
    noFields: "No fields yet.",
    overview: {
      sites: "Sites",
      main: "Main site",
      openSite: "Open the site",
      copyLink: "Copy the link",
      status: "Status",
      statusLead: "Where things stand right now.",
      facts: "Key facts",
      waitsOnYou: "Waiting on you",
      loading: "Loading…",
      unavailable: "Not available",
      feedbackOpen: (n) => n1$3(n, "1 open note", `${n} open notes`),
      feedbackDone: (n) => `${n} already handled`,
      feedbackHint: "Point at the site to leave a note.",
      kanbanDoing: (n) => `${n} in progress`,
      kanbanDone: (done, total) => `${done} of ${total} done`,
      kanbanEmpty: "No cards yet.",
      timelineNext: (title) => `Next: ${title}`,
      timelineNone: "No dates coming up.",
      questionsClient: (n) => n1$3(n, "1 question for you", `${n} questions for you`),
      questionsAdmin: (n) => n1$3(n, "1 answer to read", `${n} answers to read`),
      questionsNone: "No open questions.",
      formMissing: (n) => n1$3(n, "1 answer missing", `${n} answers missing`),
      formDone: "All answered.",
      files: (n) => n1$3(n, "1 file", `${n} files`),
      filesLatest: (name) => `Latest: ${name}`,
      filesNone: "No files yet.",
      reportLatest: (title) => `Latest report: ${title}`,
      reportNone: "No reports yet.",
      items: (n) => n1$3(n, "1 item", `${n} items`)
    },
    addNote: "Add a note",
    notePlaceholder: "Write a note…",
    delete: "Delete",
    edit: "Edit",
    open: "Open",
    settings: "Blocks",
    settingsLead: "Which blocks this company has, and who sees them. Internal notes stay yours.",
    info: "Information",
    addLink: "Add a link",
    linkLabel: "Label",
    linkUrl: "Address",
    questions: "Questions",
    addQuestion: "Add a question",
    questionLabel: "Question",
    longAnswer: "Long answer",
    noBlocks: "This module has no blocks to show yet.",
    edited: "edited",
    unread: "New since your last visit",
    deleteNoteTitle: "Delete this note?",
    deleteLead: "This can't be undone."
  },
  roleTabs: { label: "Tab group", general: "General", client: "Client only", admin: "Admin only" },
  files: {
    share: "Show to the client",
    makeTeamOnly: "Make team only",
    shared: "The client can see it now.",
    madeTeamOnly: "Now only the team sees it.",
    uploadTeamOnly: "Upload as «team only»: the client doesn't see them until you share them",
    stage: { label: "Background", light: "Light", dark: "Dark", transparent: "Transparent" },
    uploadOriginal: "Original images: don't convert them to WebP (for print or a designer)",
    optimizeFailed: (detail) => `Couldn't prepare the image: ${detail}`,
    root: "All files",
    newFolder: "New folder",
    folderName: "Folder name",
    create: "Create",
    rename: "Rename",
    toArchive: "Add to the archive",
    archived: "Added to the archive, with the site and the client as tags: searchable once indexed.",
    moveTo: "Move to",
    actions: "Actions",
    save: "Save",
    items: (n) => n === 0 ? "Empty" : n1$3(n, "1 item", `${n} items`),
    emptyFolder: "This folder is empty.",
    moved: "Moved.",
    deleteFolderTitle: (name) => `Delete the folder “${name}”?`,
    deleteFolderLead: "The folder is empty: it goes from the app.",
    notEmptyHint: "Empty it first to delete it.",
    dropHere: "Drop here",
    drop: "Drop files here, or",
    choose: "choose them",
    hint: "Up to 50 MB per file. The Tavlo team sees them too.",
    hintTeam: "Up to 50 MB per file.",
    tooBig: (name) => `“${name}” is over 50 MB.`,
    uploading: "Uploading…",
    uploaded: (n) => n1$3(n, "File uploaded.", `${n} files uploaded.`),
    saved: "Saved in the Downloads folder.",
    show: "Show",
    empty: "No files yet.",
    byTavlo: "Tavlo",
    byYou: "You",
    byClient: "Client",
    deleteTitle: (name) => `Delete “${name}”?`,
    deleteLead: "The file goes from the app and from our storage. Anyone who already downloaded it keeps their copy.",
    deleteLeadVersions: "The file and its earlier versions go from the app and from our storage. Anyone who already downloaded them keeps their copy.",
    updated: (when) => `updated ${when}`,
    versionUpdated: (v, when) => `v${v} · updated ${when}`,
    newVersion: "New version",
    newVersionTitle: (name) => `New version of “${name}”`,
    newVersionLead: "The file you pick takes the place of the current one, in the same folder: whoever opens it gets the new version straight away.",
    pickFile: "Pick a file",
    pickAnother: "Pick another",
    keepPrevious: "Keep the current version",
    keepPreviousHint: "The current one stays downloadable from “Earlier versions”. Unticked, it's overwritten.",
    uploadVersion: "Upload the version",
    versionUploaded: "New version uploaded.",
    versions: "Earlier versions",
    versionsTitle: (name) => `Earlier versions of “${name}”`,
    versionsLead: "Every version stays downloadable.",
    current: (v) => `In use: v${v}`
  },
  kanban: {
    preview: "Preview",
    write: "Write",
    nothingToPreview: "Nothing to preview.",
    draggable: "Card: drag it to another column, or press Enter to open it",
    addCard: "Add",
    cardTitle: "Title",
    cardTitlePh: "What needs doing?",
    description: "Details",
    column: "Column",
    due: "Due date",
    noDue: "No date",
    overdue: "overdue",
    discussion: "Discussion",
    noComments: "No comments yet. Write here to talk about this card.",
    commentPh: "Write a comment…",
    comment: "Comment",
    new: "New",
    newCount: (n) => `${n} unread`,
    markAllRead: "Mark all as read",
    markUnread: "Mark as unread",
    editCard: "Edit the card",
    save: "Save",
    empty: "No cards.",
    proposed: "Proposed",
    proposedHint: "Found by the grants scan: only the team sees it. Rewrite the text for the client, then approve it. If it doesn't fit, press Delete: it won't come back.",
    approve: "Approve for the client",
    dragHint: "Drag the cards to move them.",
    conflict: "Someone else changed this card in the meantime: we reloaded it, check and try again.",
    search: "Search the cards…",
    noMatch: "No card matches.",
    deleteLead: "The card leaves the board, for you and for the team. This can't be undone."
  },
  chat: { tavlo: "Tavlo", client: "Client", team: (name) => `Tavlo · ${name}` },
  timeline: {
    add: "Add a date",
    date: "Date",
    title: "What happens",
    titlePh: "Copy delivered, site goes live…",
    description: "Details",
    today: "Today",
    empty: "No dates on the calendar yet.",
    edit: "Edit the date",
    save: "Save"
  },
  form: {
    save: "Save the answers",
    saved: "Answers saved.",
    changedMeanwhile: "Someone else changed the answers in the meantime: we reloaded them. Your changes are still in the fields: check them and save again.",
    lastSaved: "Last saved",
    noQuestionsClient: "We have no questions for you right now.",
    noQuestionsAdmin: "No questions: add them in the module's settings, Questions block.",
    progress: (answered, total) => `${answered} of ${total} answered`,
    lastSavedAgo: (when) => `Saved ${when}`,
    notAnswered: "Not answered",
    answerPh: "Your answer…"
  }
};
const __vite_glob_1_0 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: blocks_en
}, Symbol.toStringTag, { value: "Module" }));
const brand_en = {
  brand: {
    export: "Download brand.md",
    exportHint: "The brand in one file to give an AI, a designer or an agency.",
    exported: "brand.md saved in the Downloads folder.",
    palette: {
      empty: "No brand colours yet.",
      add: "Add a colour",
      edit: "Edit the colour",
      name: "Name",
      role: "Role",
      rolePh: "Where it is used: backgrounds, buttons, titles…",
      share: "Share (%)",
      cmykHint: "RGB comes from the HEX. CMYK, if you leave it empty, is worked out: for print, the printer's values win.",
      proportions: "Proportions of the brand colours",
      copyHex: "Copy the HEX",
      copied: (value) => `Copied: ${value}`,
      deleteTitle: (name) => `Delete the colour «${name}»?`
    },
    typography: {
      empty: "No brand typefaces yet.",
      add: "Add a typeface",
      edit: "Edit the typeface",
      family: "Family",
      role: "Role",
      rolePh: "Titles, body text…",
      weights: "Weights",
      usage: "Usage",
      usagePh: "When and how to use it.",
      sourceField: "Where to find it",
      source: "Source",
      sample: "Sample",
      faces: "Typefaces",
      scale: "Type scale",
      example: "Sample text",
      addLevel: "Add a level",
      editLevel: "Edit the level",
      proposeScale: "Create the scale",
      completeScale: "Complete the scale",
      scaleEmpty: "No type scale yet.",
      scaleEmptyTeam: "No scale yet: «Create the scale» proposes a professional one from the brand typefaces, then you adjust it.",
      level: "Level",
      size: "Size (px)",
      lineHeight: "Line height",
      weight: "Weight",
      tracking: "Tracking (%)",
      upper: "Upper case",
      levelHint: "Line height as a multiple of the size (1.5 = 150%). Tracking as a percentage of the size, negative too.",
      levels: {
        h1: "Title · H1",
        h2: "Heading · H2",
        h3: "Heading · H3",
        h4: "Heading · H4",
        h5: "Heading · H5",
        h6: "Label · H6",
        body: "Body text",
        small: "Small print"
      },
      headingSample: "Fresh pasta, every morning",
      bodySample: "We make our pasta by hand each morning with flour from the valley and eggs from the farm next door, and we cook it the way our grandmothers did.",
      sampleText: [
        { level: "h6", text: "Our menu" },
        { level: "h1", text: "Trattoria del Borgo" },
        { level: "body", text: "Seasonal dishes, local produce and a wine list chosen bottle by bottle." },
        { level: "h2", text: "Starters" },
        { level: "body", text: "Cured meats from the hills, aged cheeses and warm focaccia." },
        { level: "h3", text: "First courses" },
        { level: "body", list: ["Tagliatelle with ragù", "Pumpkin ravioli with sage butter", "Chickpea and rosemary soup"] },
        { level: "h4", text: "Second courses" },
        { level: "body", text: "Slow-roasted pork, grilled trout and vegetables from the garden." },
        { level: "h5", text: "Desserts" },
        { level: "small", text: "Tell us about any allergies: every dish can be adapted." }
      ],
      deleteTitle: (name) => `Delete the typeface «${name}»?`
    }
  }
};
const __vite_glob_1_1 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: brand_en
}, Symbol.toStringTag, { value: "Module" }));
const claude_en = {
  claudeCheck: {
    checking: "Checking Claude Code on this computer…",
    ready: (v) => `Claude Code ready${v ? ` (${v})` : ""}.`,
    installTitle: "Claude Code is needed on this computer",
    installLead: "This part works with your own Claude Code: install it once, from the Terminal, then sign in with your Claude account.",
    install: "Install in Terminal",
    loginTitle: "Sign in to Claude Code",
    loginLead: "Claude Code is there, but no account is connected yet. The Terminal opens: follow the steps and sign in with your Claude account.",
    login: "Sign in in Terminal",
    recheck: "Check again",
    why: "The rest of the module works without it: only the buttons that put Claude to work need it.",
    showDetails: (n) => `Show details${n !== 0 ? ` (${n})` : ""}`,
    hideDetails: "Hide details",
    openTerminal: "Open in Terminal",
    resultOk: "Done",
    resultFailed: "Done with an error",
    turns: (n) => `${n} turns`,
    exit: (c) => c === 0 ? "Closed." : `Closed with code ${c ?? "?"}.`
  }
};
const __vite_glob_1_2 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: claude_en
}, Symbol.toStringTag, { value: "Module" }));
const client_en = {
  app: {
    companies: "Companies",
    home: "Home",
    modules: "Modules",
    groups: {
      sites: "Web projects",
      messaging: "Messaging",
      admin: "Administration",
      integrations: "Integrations",
      other: "Other modules"
    },
    noModulesNav: "No modules yet",
    greeting: (hour, name) => `${hour < 12 ? "Good morning" : hour < 18 ? "Good afternoon" : "Good evening"}${name ? `, ${name}` : ""}!`,
    homeLead: (company) => `What shall we do for ${company} today?`,
    findModule: "Find a module…",
    noModuleFound: "No module matches your search.",
    noModulesTitle: (company) => `No active modules for ${company}.`,
    noModulesLead: "As soon as the Tavlo team switches on a module for you, you will find it here.",
    yourModules: "Your modules",
    modulesError: "We can't load your modules. Try again shortly.",
    comingSoon: "This part of the app arrives with one of the next updates.",
    noCompanyTitle: "Your account isn't linked to a company yet.",
    noCompanyLead: (email) => `You signed in as ${email}. Write to ${SUPPORT_EMAIL} and we will link this account to your company.`
  },
  viewAs: {
    open: "View as client",
    banner: (company) => `You're seeing the app as a contact of ${company}: look only, nothing is saved.`,
    back: "Back to admin"
  },
  moduleStatus: {
    trial: "Trial",
    trialUntil: (date) => `Trial until ${date}`
  },
  modules: {
    site_builder: { name: "Web projects", description: "Your web sites, built and published with Claude Code from this computer.", cta: "Open the projects" },
    site_feedback: { name: "Site review", description: "Point at any part of your site and tell us what to change.", cta: "Review the site" },
    whatsapp: { name: "WhatsApp Business", description: "Your WhatsApp conversations with customers, answered with AI help.", cta: "Open the chats" },
    telegram: { name: "Telegram", description: "Your Telegram bot and its conversations in one place.", cta: "Open the chats" },
    quotes: { name: "Quotes", description: "Quotes drafted from your catalogue in minutes, ready to send.", cta: "Make a quote" },
    mcp: { name: "Connected tools", description: "Your everyday tools connected to the AI, so it can work with your data.", cta: "See the tools" },
    archivio: { name: "Archive", description: "Your documents on your computer: search them and ask questions, and Claude answers citing the sources.", cta: "Open the archive" },
    progetto: { name: "Project", description: "Where the project stands: what we are doing, what we need from you, the next dates.", cta: "Follow the project" },
    manutenzione: { name: "Maintenance", description: "Updates, backups and checks that keep your site healthy.", cta: "See the checks" },
    conformita: { name: "AI Act and GDPR", description: "The documents and checks that keep your use of AI and data compliant.", cta: "Check compliance" },
    analisi: { name: "Analysis", description: "How your company works today and where AI can save you time.", cta: "Read the analysis" },
    automazioni: { name: "Automations", description: "Repetitive work handed to automations that run on their own.", cta: "See the automations" },
    onboarding: { name: "Getting started", description: "The first steps together: what we need to get going.", cta: "Get started" },
    bandi: { name: "Grants and incentives", description: "Grants and incentives that fit your company, and where each application stands.", cta: "See the grants" },
    contenuti: { name: "Content", description: "Posts, articles and newsletters planned and prepared with you.", cta: "Plan the content" },
    fatture: { name: "Invoices and fee", description: "Your invoices and the state of the fee, always at hand.", cta: "See the invoices" },
    brand: { name: "Brand identity", description: "Colours, typefaces and logos of your brand in one place.", cta: "Open the brand" }
  },
  todo: {
    title: "To do for you",
    untitled: "Untitled",
    blocking: "blocks the work",
    all: (count) => `Show all (${count})`,
    fewer: "Show fewer",
    kinds: {
      question: "Question",
      approve: "To approve",
      task: "To do",
      verify: "To check",
      answer: "Read the answer",
      reply: "New reply"
    }
  },
  notify: {
    setting: "Notifications on this computer",
    settingHint: "New replies and questions, when the app is in the background.",
    newReply: "New reply from Tavlo",
    fromCompany: (company) => `New message from ${company}`,
    openRequests: "Open it in Requests.",
    newQuestion: "The team asked you a question"
  },
  profile: {
    menu: "Profile",
    title: "Your profile",
    lead: "The name, phone and photo the Tavlo team and your company see.",
    firstName: "First name",
    lastName: "Last name",
    phone: "Phone",
    phonePlaceholder: "333 123 4567",
    phoneInvalid: "This number doesn't look valid for the chosen country.",
    country: "Country",
    countrySearch: "Search a country or a prefix",
    countryNone: "No country found.",
    email: "Email",
    save: "Save",
    saved: "Profile updated",
    photoChange: "Change photo",
    photoRemove: "Remove photo",
    photoType: "The photo must be a PNG, JPG or WebP."
  }
};
const __vite_glob_1_3 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: client_en
}, Symbol.toStringTag, { value: "Module" }));
const core_en = {
  common: {
    emailUpdates: "Email updates",
    emailUpdatesHint: "When we update your modules: replies, files, deadlines. One email per module.",
    weeklyDigest: "Weekly digest",
    weeklyDigestHint: "On Monday, one email with the week: what we did, what waits for you, the next dates.",
    teamOnly: "Team only",
    clientOnly: "Client only",
    retry: "Try again",
    cancel: "Cancel",
    close: "Close",
    signOut: "Sign out",
    startOver: "Start over",
    unsaved: "Unsaved changes",
    clearSearch: "Clear search",
    language: "Language"
  },
  startup: {
    loading: "Loading…",
    connecting: "Connecting…",
    offlineTitle: "We can't connect right now.",
    offlineFallback: "We can't load your account. Try again shortly.",
    stillSignedIn: "You're still signed in.",
    signInAgain: "Sign in again",
    updateReady: (version) => `Version ${version} is ready.`,
    updateFailed: (message) => `The update failed: ${message}`,
    updateInstall: "Install and restart",
    updateLater: "Later",
    updating: (version) => `Updating to version ${version}.`,
    downloaded: (downloaded, total) => `${downloaded} of ${total} MB`,
    downloadStarting: "Starting the download…"
  },
  errorPage: {
    title: "Something went wrong.",
    lead: "This screen stopped working. We've already told the Tavlo team: try again, or go back to the start.",
    notFoundTitle: "Page not found.",
    notFoundLead: "This page doesn't exist. Go back to the start and try from there.",
    retry: "Try again",
    home: "Back to the start",
    detail: "Details"
  },
  login: {
    title: "Sign in to Tavlo",
    lead: "Use your company email: we'll send you a code, no password needed.",
    signIn: "Sign in",
    awaitingTitle: "Finish signing in in the window that opened.",
    awaitingLead: "Enter your email and the code you receive. The window closes by itself when you're done."
  },
  authErrors: {
    BROWSER_OPEN_FAILED: "We couldn't open the sign-in window. Try again.",
    TIMEOUT: "Sign-in didn't finish. Try again whenever you're ready.",
    OAUTH_DENIED: "You cancelled the sign-in. Try again whenever you like.",
    OAUTH_ERROR: `Sign-in was refused. Write to ${SUPPORT_EMAIL} and we'll fix it.`,
    STATE_MISMATCH: "The sign-in response didn't match the request, so we stopped for your security. Try again.",
    STATE_EXPIRED: "The sign-in link has expired. Try again.",
    NONCE_MISMATCH: "The sign-in response didn't match the request, so we stopped for your security. Try again.",
    CODE_EXCHANGE_FAILED: "The sign-in link was already used or has expired. Try again.",
    CLIENT_MISCONFIGURED: `The app isn't set up correctly for sign-in. Write to ${SUPPORT_EMAIL}.`,
    NETWORK_UNAVAILABLE: "We can't connect. Check your connection and try again.",
    SHOPIFY_UNAVAILABLE: "The sign-in service isn't responding. Try again in a minute."
  },
  sessionFailures: {
    session_expired: "Your session has expired. Sign in again.",
    network_unavailable: "We can't connect. Check your connection and try again.",
    shopify_unavailable: "The sign-in service isn't responding. Try again in a minute."
  }
};
const __vite_glob_1_4 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: core_en
}, Symbol.toStringTag, { value: "Module" }));
const filesViewer_en = {
  files: {
    download: "Download",
    viewer: {
      unsupported: "This file can't be previewed here.",
      openWithApp: "Open with an app",
      tooBig: "This file is too large to preview. Download it to open it.",
      tooBigOffice: "This document is larger than 20 MB. Download it to open it.",
      failed: (message) => `The preview didn't load: ${message}`,
      sheets: "Sheets",
      emptySheet: "This sheet is empty.",
      sheetCut: (rows, totalRows, cols, totalCols) => `Showing ${rows} of ${totalRows} rows and ${cols} of ${totalCols} columns. Download the file to see everything.`
    }
  }
};
const __vite_glob_1_5 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: filesViewer_en
}, Symbol.toStringTag, { value: "Module" }));
const n1$2 = (n, one, many) => n === 1 ? one : many;
const quotes_en = {
  quotes: {
    loading: "Loading the quotes…",
    tabs: { quotes: "Quotes", catalog: "Products and services", settings: "Settings" },
    new: "New quote",
    fromText: "From a request",
    fromTextLead: "Paste the email or the notes from the call: Claude reads it on this computer, finds the products in the catalogue and prepares the draft. You check the lines before sending it.",
    fromTextPh: "Good morning, we would like a quote for…",
    makeDraft: "Make the draft",
    drafting: "Claude is reading…",
    noCatalog: "The catalogue is empty: lines are written by hand until you connect the products in «Products and services».",
    kpi: {
      all: "Quotes",
      accepted: "Accepted",
      pending: "Pending",
      rate: "Acceptance rate",
      drafts: (n) => n1$2(n, "one draft", `${n} drafts`),
      count: (n) => n1$2(n, "one quote", `${n} quotes`),
      rateNote: "of the quotes accepted or rejected"
    },
    filterAll: "All",
    empty: "No quotes yet: make a new one or start from a request.",
    number: "Number",
    customer: "Customer",
    date: "Date",
    status: "Status",
    total: "Total",
    statuses: { draft: "Draft", sent: "Sent", accepted: "Accepted", rejected: "Rejected" },
    title: (prefix, number, year) => `Quote ${prefix}${number}/${year}`,
    backToList: "Back to the quotes",
    duplicate: "Duplicate",
    save: "Save",
    saved: "Quote saved.",
    deleted: "Quote deleted.",
    creating: "Creating…",
    leaveTitle: "Leave without saving?",
    leaveLead: "This quote has unsaved changes.",
    leaveSave: "Save and leave",
    leaveDiscard: "Leave without saving",
    searchPh: "Search by customer, number, product",
    sortLabel: "Sort",
    sorts: {
      recent: "Newest",
      oldest: "Oldest",
      updated: "Recently changed",
      total_desc: "Highest total",
      total_asc: "Lowest total",
      customer: "Customer (A-Z)"
    },
    noMatch: "No quote matches.",
    more: (shown, total) => `Show more (${shown} of ${total})`,
    deleteTitle: (title) => `Delete ${title}?`,
    deleteLead: "The number isn't reused: the next quote takes the one after.",
    unmatched: (words) => `Not found in the catalogue: ${words}. The lines are there with the customer's words and a zero price: fill them in.`,
    customerFields: { company: "Company", name: "Contact", vat: "VAT number", email: "Email", phone: "Phone", address: "Address" },
    terms: "Terms",
    validUntil: "Valid until",
    notes: "Notes",
    lines: "Lines",
    pickPh: "Add from the catalogue…",
    description: "Description",
    qty: "Qty",
    um: "Unit",
    price: "Price",
    discount: "Discount %",
    vat: "VAT %",
    amount: "Amount",
    noLines: "No lines: add one from the catalogue or write one by hand.",
    freeLine: "Line by hand",
    net: "Taxable amount",
    vatOn: (rate, base) => `VAT ${rate}% on ${base}`,
    notNumber: "Not a number: the earlier value stays.",
    savedWhat: (what) => `${what}: saved.`,
    easyfatt: {
      tab: "Easyfatt",
      title: "Link with Easyfatt",
      lead: "Easyfatt sends the products here and downloads the quotes. The addresses and credentials belong to this module.",
      none: "The link has not been created yet.",
      create: "Create the link",
      regenerate: "Make new credentials",
      regenerateTitle: "Make new credentials?",
      regenerateLead: "The current ones stop working at once: paste the new ones into Easyfatt, for the products and for the orders.",
      regenerated: "New credentials: paste them into Easyfatt.",
      productsTitle: "Products: Aggiorna prodotti su e-commerce",
      productsSteps: "In Easyfatt open Strumenti › Aggiorna prodotti su e-commerce › Impostazioni and paste the address, login and password. Each upload updates the catalogue the quotes use.",
      quotesTitle: "Quotes: Scarica ordini da e-commerce",
      quotesSteps: "In Easyfatt open Strumenti › Scarica ordini da e-commerce › Impostazioni and paste the address, login and password. Easyfatt takes them in as preventivi.",
      exported: (list) => `Quotes in these statuses reach Easyfatt: ${list}. Drafts stay in Tavlo.`,
      address: "Address",
      login: "Login",
      password: "Password",
      passwordHidden: "Shown only when it is made: if you don't have it any more, make new credentials.",
      secret: "Don't send these by email or chat: whoever has them can read the quotes and change the catalogue.",
      productsLast: (when, count, total) => `Last upload on ${when}: ${count} items, ${total} products in the catalogue.`,
      quotesLast: (when, count) => `Last download on ${when}: ${count} quotes.`,
      lastError: (when, error) => `On ${when} it didn't go through: ${error}`,
      neverProducts: "Easyfatt has not sent any products yet.",
      neverQuotes: "Easyfatt has not downloaded any quotes yet."
    },
    settings: {
      issuer: "Who issues the quote",
      issuerLead: "These details are printed at the top of the PDF.",
      issuerFields: { name: "Company name", vat: "VAT number", email: "Email", phone: "Phone", address: "Address", iban: "IBAN" },
      defaults: "Defaults for new quotes",
      prefix: "Number prefix",
      vat: "VAT of new lines (%)",
      validityDays: "Validity (days)",
      priceField: "Price list",
      priceFieldHelp: "Lines take this list's net price; if only the VAT-inclusive one exists, we take the VAT out.",
      payment: "Payment",
      notes: "Standard notes"
    }
  },
  catalog: {
    whereTitle: "Where your products are",
    whereLead: "The modules that need them use them: the agent on WhatsApp looks them up while it answers, quotes take lines and prices from them. They're today's, not a hand-made copy.",
    sources: {
      easyfatt: "Danea Easyfatt",
      fattureincloud: "Fatture in Cloud",
      teamsystem: "TeamSystem",
      zucchetti: "Zucchetti",
      passepartout: "Passepartout (Mexal)",
      shopify: "Shopify",
      woocommerce: "WooCommerce",
      site: "Your website",
      file: "A file or a sheet",
      other: "Other"
    },
    whereLabel: "Tell us where you keep them",
    wherePh: {
      fattureincloud: "In the product register of Fatture in Cloud, base price list.",
      teamsystem: "In TeamSystem Studio, main warehouse.",
      zucchetti: "In Zucchetti Ad Hoc, price list 1.",
      passepartout: "In Mexal, items of warehouse 1.",
      woocommerce: "In the WooCommerce shop at www.example.com.",
      easyfatt: "In the office's Easyfatt, retail price list 1.",
      shopify: "In the Shopify shop, every active product.",
      site: "On the «Products» page of the website, with prices.",
      file: "In an Excel sheet updated every Monday.",
      other: "In the management software of the warehouse."
    },
    weConnect: "We connect it from here: we'll write to you if we need access.",
    howToSay: "How the agent talks about products",
    priceField: "Prices to use",
    priceList: (n, gross) => `Price list ${n}, ${gross ? "VAT included" : "VAT excluded"}`,
    sayPrice: "Tells the prices",
    sayStock: "Tells the availability",
    easyfattTitle: "Link with Easyfatt",
    easyfattSteps: [
      "In Easyfatt open Strumenti › Aggiorna prodotti su e-commerce.",
      "In its settings paste the address, login and password below.",
      "Start the update: the number of products received shows here.",
      "Repeat it whenever prices or items change: the latest upload always counts."
    ],
    easyfattEdition: "It needs an Easyfatt edition with the e-commerce update (usually Enterprise One or Enterprise).",
    address: "Address",
    login: "Login",
    password: "Password",
    passwordOnce: "Copy it now: for safety we won't show it again. If you lose it, create a new one.",
    passwordSet: "A password has been created.",
    passwordNone: "No password yet.",
    createPassword: "Create the password",
    newPassword: "Create a new password",
    synced: (n) => `${n} products`,
    syncFailed: "Last upload failed",
    lastSync: (when, n) => `Last upload on ${when}: ${n} items.`,
    lastError: (when, error) => `Upload on ${when} failed: ${error}`,
    neverSynced: "Easyfatt has not sent anything yet.",
    searchTitle: (n) => `Search the catalogue (${n} products)`,
    searchLead: "The same searches the agent and the quotes make.",
    searchPh: "Name, code, brand…",
    search: "Search",
    code: "Code",
    product: "Product",
    price: "Price",
    stock: "Stock",
    noResults: "No product found.",
    save: "Save",
    saved: "Saved.",
    copy: "Copy",
    copied: "Copied."
  }
};
const __vite_glob_1_6 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: quotes_en
}, Symbol.toStringTag, { value: "Module" }));
const n1$1 = (n, one, many) => n === 1 ? one : many;
const requests_en = {
  messages: {
    attach: "Attach files",
    removeFile: "Remove the file",
    saveFile: "Save the file",
    delete: "Delete",
    deleted: "Request deleted.",
    deleteTitle: (subject) => `Delete «${subject}»?`,
    deleteLead: "The request disappears for you and for the client. Only closed ones can be deleted.",
    title: "Requests",
    lead: "Write to the Tavlo team: questions, changes, anything you need. We answer here.",
    leadAdmin: "The clients' requests and your answers.",
    nav: "Requests",
    unreadLabel: (n) => n1$1(n, "1 request to read", `${n} requests to read`),
    waiting: (h) => h < 1 ? "Waiting for less than an hour" : h === 1 ? "Waiting for 1 working hour" : `Waiting for ${h} working hours`,
    waitingLabel: (h) => `A request has been waiting for our answer for ${h} working hours`,
    filters: { open: "Open", closed: "Closed", all: "All" },
    newThread: "New request",
    loading: "Loading the requests…",
    loadError: "We can't load the requests. Try again shortly.",
    emptyTitle: "No requests yet",
    empty: "No requests yet. Write to us whenever you need something: we answer here.",
    emptyAdmin: "This client has no requests yet.",
    firstMessage: "Write the first request",
    noneInFilter: "No requests here.",
    pick: "Pick a request to read it.",
    back: "All requests",
    closed: "Closed",
    tavlo: "Tavlo",
    you: "you",
    messageCount: (n) => n1$1(n, "1 message", `${n} messages`),
    resolve: "Close the request",
    reopen: "Reopen",
    resolved: "Request closed.",
    reopened: "Request reopened.",
    closedNote: "This request is closed. Replying reopens it.",
    reply: "Reply",
    replyPlaceholder: "Write a reply…",
    replyHint: "The Tavlo team gets a notice and answers here.",
    replyHintAdmin: "The client gets a notice by e-mail.",
    sent: "Request sent.",
    show: "Show",
    subject: "Subject",
    subjectPlaceholder: "What is it about?",
    body: "Message",
    bodyPlaceholder: "Tell us what you need…",
    about: "About",
    aboutNone: "Nothing in particular",
    send: "Send",
    newLead: "Write to the Tavlo team. You can attach files and pictures.",
    newLeadAdmin: "Write to the client. They get a notice by e-mail.",
    writeAbout: "Write to Tavlo about this",
    writeAboutAdmin: "Write to the client about this",
    openContext: (label) => `Open ${label}`
  }
};
const __vite_glob_1_7 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: requests_en
}, Symbol.toStringTag, { value: "Module" }));
const screens_en = {
  connection: {
    offline: "You're offline: the server does not answer.",
    retryIn: (seconds) => `Trying again in ${seconds} s…`,
    retrying: "Trying again…",
    tryNow: "Try now",
    details: "Details",
    failed: "The server does not answer. We try again by ourselves as soon as it is back."
  },
  calendar: {
    month: "Month",
    year: "Year"
  },
  kanban: {
    noCommentsYet: "No comments yet.",
    moreColumns: "More columns"
  },
  files: {
    nameSlash: "A name cannot contain “/”.",
    viewer: {
      emptyFile: "This file is empty (0 bytes)."
    }
  }
};
const __vite_glob_1_8 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: screens_en
}, Symbol.toStringTag, { value: "Module" }));
const vault_en = {
  credentials: {
    lead: "Encrypted on your computer before it leaves: only the Tavlo team can read it. Not even our servers see it in clear.",
    label: "What it is for",
    labelPh: "Hosting panel, domain registrar…",
    url: "Address",
    username: "User",
    password: "Password",
    notes: "Notes",
    notesPh: "PIN, security questions, anything else we need",
    send: "Encrypt and send",
    sent: "Credential encrypted and sent.",
    sealedForTeam: "Encrypted · only the Tavlo team can read it",
    notReady: "The Tavlo team hasn't turned on encrypted credentials yet. Write to us and we'll do it right away.",
    empty: "No credentials yet.",
    show: "Show",
    hide: "Hide",
    copy: "Copy",
    copied: "Copied.",
    openError: "We can't open it: it was encrypted with another key or changed.",
    locked: "Credentials are locked. Enter the team passphrase to read them.",
    passphrase: "Team passphrase",
    unlock: "Unlock",
    lock: "Lock",
    unlocked: "Unlocked for this app session.",
    wrongPassphrase: "Wrong passphrase.",
    setupTitle: "Create the team key",
    setupLead: "Create the team key. The whole team needs the passphrase to read credentials: keep it in your password manager. If it's lost, credentials already received can't be opened by anyone.",
    passphraseRepeat: "Repeat the passphrase",
    passphraseTooShort: "At least 12 characters.",
    passphraseMismatch: "The passphrases don't match.",
    create: "Create the key"
  },
  vaultKey: {
    fingerprint: "Team key fingerprint",
    fingerprintHint: "The same on every computer of the team: if the one here is different, write to us before sending anything.",
    servedMismatch: "The key the server hands out is not the one you unlocked: don't let clients send credentials, and check the server.",
    servedMissing: "The server hands out no team key yet.",
    changed: "The team key has changed since your last send from this computer. We don't encrypt anything with a key we can't vouch for: write to the Tavlo team to confirm it.",
    trustNew: "The team confirmed it: use the new key"
  }
};
const __vite_glob_1_9 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: vault_en
}, Symbol.toStringTag, { value: "Module" }));
const n1 = (n, one, many) => n === 1 ? one : many;
const group = (n) => new Intl.NumberFormat("en").format(n);
const work_en = {
  questions: {
    open: "Open",
    answered: "Answered",
    closed: "Closed",
    drafts: "Drafts",
    blocking: "Blocking",
    blockingHelp: "The work is on hold until you answer.",
    status: { draft: "Draft", open: "Open", answered: "Answered", closed: "Closed", withdrawn: "Withdrawn" },
    answerPh: "Write your answer…",
    orWrite: "or write",
    send: "Send the answer",
    change: "Change the answer",
    sent: "Answer sent.",
    previousAnswer: "Previous answer",
    yourAnswer: "Your answer",
    answeredBy: { client: "the client", tavlo: "the Tavlo team" },
    files: "Files to look at",
    emptyClient: "No questions for now: when we need something you'll find it here, and here you can ask the team one yourself.",
    emptyAdmin: "No questions. Write them here, or Claude prepares them with the ask_client tool of the Tavlo MCP server.",
    emptyFilter: "Nothing here.",
    newQuestion: "New question",
    composerPrompt: "Ask the client something…",
    questionPh: "What do you need to know?",
    choicePh: "A possible answer, Enter to add",
    choiceMorePh: "Another answer…",
    choicesHelp: "Ready-made answers let the client reply with one click.",
    sendShortcut: "⌘↵ to send",
    question: "Question",
    context: "Why we ask",
    contextPh: "A line of context (Markdown)",
    choices: "Possible answers",
    choicesPh: "One per line",
    saveDraft: "Save as draft",
    sendNow: "Send now",
    sendDraft: "Send",
    edit: "Edit",
    save: "Save",
    cancel: "Cancel",
    close: "Close",
    closeHelp: "The answer is enough: the question closes.",
    reopen: "Reopen",
    reopenPh: "What is still missing? (needed to reopen)",
    withdraw: "Withdraw",
    delete: "Delete",
    notePh: "A note for the client (optional)",
    replies: "Notes",
    pending: (n) => n1(n, "1 question waits for you", `${n} questions wait for you`),
    toRead: (n) => n1(n, "1 question to handle", `${n} questions to handle`),
    notNotified: "No email yet",
    notNotifiedHelp: "The client sees it in the app but got no email: it goes with «Notify the client».",
    notify: "Notify the client",
    notifying: "Sending…",
    notifyLead: (n, m) => `${n1(n, "1 question is", `${n} questions are`)} waiting on the client${m > 0 ? ` (${m} new since the last notice)` : ""}. One email, with all of them: to the module's contacts (The project → Contacts) or, if there are none, to every contact of the company.`,
    notifyNone: "No question is waiting on the client.",
    lastNotice: (when) => `Last notice ${when}`,
    notified: (n) => n1(n, "Email sent to 1 contact.", `Email sent to ${n} contacts.`),
    notifyFailed: (list) => `Not sent to: ${list}`,
    attach: "Attach",
    attaching: "Uploading…",
    attachments: "Attached",
    removeFile: "Remove the file",
    by: (name) => `by ${name}`,
    ask: "Ask the team",
    askTitle: "Your question",
    askPh: "What would you like to ask?",
    askHelp: "The team reads it and answers here. You get a notification when the answer is in.",
    askDetails: "Details",
    askDetailsPh: "Anything that helps us answer (you can paste files)",
    askSend: "Send the question",
    asked: "Question sent to the team.",
    askedBy: (name) => `Question from ${name}`,
    askedByYou: "Your question",
    fromClient: "From the client",
    waitingTeam: "Waiting for the team",
    teamAnswer: "The team's answer",
    answerClientPh: "Answer the client…",
    answerClient: "Answer",
    answerClientHelp: "The answer closes the question; the client gets a notification and can reopen it.",
    notEnough: "Not enough?",
    notEnoughPh: "What is still unclear?",
    reopenAsk: "Ask again",
    withdrawAsk: "Withdraw the question"
  },
  report: {
    month: "Month",
    new: "New report",
    exists: "This month's report already exists.",
    emptyAdmin: "No reports. Create this month's, or let your Claude log the work as it goes (add_report_entry).",
    emptyClient: "The first report arrives at the end of the month.",
    draft: "Draft",
    published: "Published",
    publish: "Publish",
    publishedToast: "Report published: the client sees it.",
    unpublish: "Back to draft",
    notify: "Email the client",
    notifyAgain: "Email again",
    lastNotice: (when) => `Last notice to the client: ${when}.`,
    summary: "Summary for the client",
    summaryPh: "A few sentences on the month (Markdown)",
    saveSummary: "Save the summary",
    noEntries: "No work logged yet.",
    addEntry: "Add an entry",
    date: "Date",
    kind: "Kind",
    title: "What was done",
    titlePh: "Plugin update, restore test…",
    detail: "Details",
    detailPh: "Versions, times, anything useful (Markdown)",
    kinds: { security: "Security update", update: "Update", fix: "Fix", backup: "Backup", check: "Check", other: "Other" },
    count: (kind, n) => {
      const words = {
        security: ["security update", "security updates"],
        update: ["update", "updates"],
        fix: ["fix", "fixes"],
        backup: ["backup", "backups"],
        check: ["check", "checks"],
        other: ["other task", "other tasks"]
      };
      const [one, many] = words[kind] ?? words.other;
      return n === 1 ? `1 ${one}` : `${n} ${many}`;
    }
  },
  automations: {
    empty: "Your automations show here as soon as they are live.",
    notLinked: "This block isn't linked to a CRM client: set the slug in the module's settings (Client in the CRM).",
    hoursSaved: "Hours saved a month",
    runs: "Runs, last 30 days",
    count: "Automations",
    runsOf: (n) => n === 1 ? "1 run" : `${group(n)} runs`,
    errorsOf: (n) => n1(n, "1 error", `${n} errors`),
    hoursOf: (h) => `${h} h/month`,
    status: { attiva: "Active", in_pausa: "Paused", errore: "With errors" },
    noFigures: "Run figures aren't available right now."
  },
  links: {
    add: "Add a link",
    title: "Name",
    titlePh: "Test site, shared folder…",
    url: "Address",
    urlPh: "example.com/staging",
    note: "Note",
    notePh: "What it is for (optional)",
    badUrl: "Write a web address, such as example.com or https://example.com.",
    empty: "No links yet.",
    edit: "Edit the link",
    save: "Save",
    open: "Open",
    copy: "Copy the link",
    copied: "Link copied."
  }
};
const __vite_glob_1_10 = /* @__PURE__ */ Object.freeze(/* @__PURE__ */ Object.defineProperty({
  __proto__: null,
  default: work_en
}, Symbol.toStringTag, { value: "Module" }));
function isTree(v) {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
function mergeInto(target, part, where, prefix = "") {
  for (const [key, value] of Object.entries(part)) {
    const path = prefix ? `${prefix}.${key}` : key;
    const existing = target[key];
    if (existing === void 0) {
      target[key] = isTree(value) ? mergeInto({}, value, where, path) : value;
    } else if (isTree(existing) && isTree(value)) {
      mergeInto(existing, value, where, path);
    } else {
      throw new Error(`Catalogue key ${path} is defined twice (again in ${where})`);
    }
  }
  return target;
}
function mergeParts(parts) {
  const out = {};
  for (const name of Object.keys(parts).sort()) mergeInto(out, parts[name].default, name);
  return out;
}
const LOCALES = [
  { id: "it", name: "Italiano" },
  { id: "en", name: "English" }
];
const itParts = /* @__PURE__ */ Object.assign({ "./catalogues/blocks.it.ts": __vite_glob_0_0, "./catalogues/brand.it.ts": __vite_glob_0_1, "./catalogues/claude.it.ts": __vite_glob_0_2, "./catalogues/client.it.ts": __vite_glob_0_3, "./catalogues/core.it.ts": __vite_glob_0_4, "./catalogues/files-viewer.it.ts": __vite_glob_0_5, "./catalogues/quotes.it.ts": __vite_glob_0_6, "./catalogues/requests.it.ts": __vite_glob_0_7, "./catalogues/screens.it.ts": __vite_glob_0_8, "./catalogues/vault.it.ts": __vite_glob_0_9, "./catalogues/work.it.ts": __vite_glob_0_10 });
const enParts = /* @__PURE__ */ Object.assign({ "./catalogues/blocks.en.ts": __vite_glob_1_0, "./catalogues/brand.en.ts": __vite_glob_1_1, "./catalogues/claude.en.ts": __vite_glob_1_2, "./catalogues/client.en.ts": __vite_glob_1_3, "./catalogues/core.en.ts": __vite_glob_1_4, "./catalogues/files-viewer.en.ts": __vite_glob_1_5, "./catalogues/quotes.en.ts": __vite_glob_1_6, "./catalogues/requests.en.ts": __vite_glob_1_7, "./catalogues/screens.en.ts": __vite_glob_1_8, "./catalogues/vault.en.ts": __vite_glob_1_9, "./catalogues/work.en.ts": __vite_glob_1_10 });
const catalogues = {
  it: mergeParts(itParts),
  en: mergeParts(enParts)
};
const LOCALE_KEY = "tavlo.locale";
function initialLocale(storage2, languages) {
  let stored = null;
  try {
    stored = storage2 ? storage2.getItem(LOCALE_KEY) : null;
  } catch {
    stored = null;
  }
  if (stored === "it" || stored === "en") return stored;
  for (const lang of languages ?? []) {
    const primary = String(lang).toLowerCase().split("-")[0];
    if (primary === "it" || primary === "en") return primary;
  }
  return "en";
}
function storage() {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
class LocaleStore {
  locale = initialLocale(storage(), typeof navigator === "undefined" ? [] : navigator.languages ?? [navigator.language]);
  /** The catalogue of the current locale; reading it inside a view follows a change at once. */
  get t() {
    return catalogues[this.locale];
  }
  set(locale) {
    this.locale = locale;
    if (typeof document !== "undefined") document.documentElement.lang = locale;
    try {
      storage()?.setItem(LOCALE_KEY, locale);
    } catch {
    }
  }
}
const localeStore = new LocaleStore();
export {
  Icon as I,
  LOCALES as L,
  localeStore as l
};
