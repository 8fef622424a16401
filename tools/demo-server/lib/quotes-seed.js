// Seed of the quotes module: the catalogue of the workshop company (about a hundred products with
// prices in several lists, some only VAT included, some without stock data) and quotes in every status.
import { quoteTotals, netPrice } from '../../../ui/src/lib/quotes/money.js';

const DAY = 86400;

// [category, unit, VAT, [name, base price in euros]...]
const FAMILIES = [
  ['Filtri', 'pz', 22, [['Filtro olio', 8.9], ['Filtro aria', 14.5], ['Filtro abitacolo', 12.3], ['Filtro carburante', 19.9], ['Filtro antipolline carbone', 17.45]]],
  ['Oli e liquidi', 'l', 22, [['Olio motore 5W30', 9.8], ['Olio motore 10W40', 7.6], ['Liquido freni DOT4', 6.2], ['Liquido refrigerante', 4.95], ['Additivo AdBlue', 1.005]]],
  ['Pneumatici', 'pz', 22, [['Pneumatico 205/55 R16 estivo', 78], ['Pneumatico 205/55 R16 invernale', 86.5], ['Pneumatico 195/65 R15 4 stagioni', 69.9], ['Pneumatico 225/45 R17 estivo', 104], ['Camera d\'aria bici 28"', 5.5]]],
  ['Freni', 'kit', 22, [['Pastiglie freno anteriori', 39.9], ['Pastiglie freno posteriori', 34.5], ['Dischi freno anteriori', 89], ['Ganasce freno', 45.2], ['Sensore usura pastiglie', 11.8]]],
  ['Batterie', 'pz', 22, [['Batteria 60Ah', 96], ['Batteria 74Ah', 118], ['Batteria AGM 70Ah', 189], ['Batteria moto 12V', 54.9]]],
  ['Manodopera', 'h', 22, [['Ora di manodopera meccanica', 45], ['Ora di manodopera elettrauto', 52], ['Diagnosi elettronica', 35], ['Revisione ministeriale', 79.02]]],
  ['Ricambi', 'pz', 22, [['Candela accensione', 7.4], ['Cinghia distribuzione kit', 149], ['Pompa acqua', 64.3], ['Spazzola tergicristallo', 9.9], ['Lampadina H7', 6.8], ['Ammortizzatore anteriore', 72.5]]],
  ['Servizi', 'pz', 10, [['Lavaggio completo', 25], ['Igienizzazione abitacolo', 30], ['Deposito pneumatici stagionale', 40]]],
  ['Accessori', 'pz', 22, [['Tappetini in gomma', 29.9], ['Catene da neve', 49], ['Kit pronto soccorso', 14.9], ['Triangolo emergenza', 8.5], ['Giubbotto alta visibilità', 3.9]]],
  ['Libri e manuali', 'pz', 4, [['Manuale uso e manutenzione', 18], ['Codice della strada', 12.5]]],
];

const SIZES = ['', ' (confezione da 2)', ' (confezione da 4)'];

export function catalogProducts() {
  const out = [];
  let k = 0;
  for (const [category, um, vat, items] of FAMILIES) {
    const packs = !['Manodopera', 'Servizi', 'Libri e manuali'].includes(category);
    for (const [idx, [name, price]] of items.entries()) {
      for (const [s, size] of SIZES.entries()) {
        // packs of two for goods, of four for every other one
        if ((s === 1 && !packs) || (s === 2 && (!packs || idx % 2 === 1))) continue;
        k++;
        const code = `${category.slice(0, 3).toUpperCase()}-${String(k).padStart(3, '0')}`;
        const base = Math.round(price * (s === 0 ? 1 : s === 1 ? 1.9 : 3.6) * 100) / 100;
        const gross = Math.round(base * (1 + vat / 100) * 100) / 100;
        const prices = Object.fromEntries(Array.from({ length: 9 }, (_, i) => [[`gross${i + 1}`, null], [`net${i + 1}`, null]]).flat());
        // List 1: the retail list, VAT included only for every third product (the net is computed).
        prices.gross1 = gross;
        prices.net1 = k % 3 === 0 ? null : base;
        // List 2: the trade list, 10 % off, net only; list 3 for a few.
        prices.net2 = Math.round(base * 0.9 * 100) / 100;
        if (k % 5 === 0) prices.gross3 = Math.round(gross * 0.85 * 100) / 100;
        out.push({
          code,
          description: name + size,
          category,
          um: s === 0 ? um : 'conf',
          availableQty: category === 'Manodopera' || category === 'Servizi' ? null : (k * 7) % 23 === 0 ? 0 : (k * 13) % 40,
          prices,
          vat,
        });
      }
    }
  }
  return out;
}

const CUSTOMERS = [
  { company: 'Hotel Bellavista Srl', name: 'Anna Conti', vat: 'IT01234567890', email: 'anna@bellavista.example', phone: '+39 0471 123456', address: 'Via dei Colli 4, Bolzano' },
  { company: 'Trasporti Verdi Sas', name: 'Luca Verdi', vat: 'IT09876543210', email: 'luca@trasportiverdi.example', phone: '+39 045 987654', address: 'Zona industriale 12, Verona' },
  { company: '', name: 'Marta Gallo', vat: '', email: 'marta.gallo@example.org', phone: '+39 333 1234567', address: '' },
  { company: 'Pizzeria Da Gino', name: 'Gino Esposito', vat: 'IT05555555555', email: 'gino@dagino.example', phone: '', address: 'Piazza Dante 1, Napoli' },
  { company: 'Scuola guida Rapida', name: 'Paola Neri', vat: 'IT04444444444', email: 'info@rapida.example', phone: '+39 02 444555', address: 'Corso Buenos Aires 88, Milano' },
  { company: 'Comune di Borgo Alto', name: 'Ufficio tecnico', vat: '80012345678', email: 'tecnico@borgoalto.example', phone: '', address: 'Piazza Municipio 1' },
  { company: '', name: '', vat: '', email: '', phone: '', address: '' },
];

const STATUS_CYCLE = ['draft', 'sent', 'accepted', 'sent', 'rejected', 'accepted', 'draft', 'sent'];

export function lineOf(product, settings, qty = 1, discount = 0) {
  return {
    code: product.code,
    description: product.description,
    qty,
    um: product.um ?? '',
    price: netPrice(product, settings.priceField, product.vat ?? settings.vat) ?? 0,
    discount,
    vat: product.vat ?? settings.vat,
  };
}

export function quotesSeed(company) {
  const now = Math.floor(Date.now() / 1000);
  const year = new Date().getFullYear();
  const settings = {
    issuer: { name: company.name, vat: 'IT02345678901', email: 'preventivi@officinarossi.example', phone: '+39 011 5550123', address: 'Via Garibaldi 21, 10122 Torino', iban: 'IT60X0542811101000000123456' },
    prefix: 'P-',
    vat: 22,
    validityDays: 30,
    priceField: 'gross1',
    payment: 'Bonifico a 30 giorni data fattura.',
    notes: 'Prezzi validi salvo esaurimento scorte.',
  };
  const products = catalogProducts();
  const quotes = [];
  const n = 64;
  for (let i = 0; i < n; i++) {
    const createdAt = now - (n - i) * DAY * 2 - i * 977;
    const customer = { ...CUSTOMERS[i % CUSTOMERS.length] };
    const lines = [];
    for (let j = 0; j < 1 + (i % 4); j++) {
      const p = products[(i * 7 + j * 11) % products.length];
      lines.push(lineOf(p, settings, 1 + ((i + j) % 3), j === 1 ? 10 : 0));
    }
    const q = {
      id: `qt-${i + 1}`,
      year,
      number: i + 1,
      status: STATUS_CYCLE[i % STATUS_CYCLE.length],
      customer,
      lines,
      notes: i % 5 === 0 ? 'Consegna entro fine mese.' : '',
      validUntil: new Date((createdAt + 30 * DAY) * 1000).toISOString().slice(0, 10),
      totalCents: quoteTotals(lines).total,
      createdAt,
      updatedAt: createdAt + (i % 3) * DAY,
      createdBy: 'gid://shopify/Customer/9001',
    };
    quotes.push(q);
  }
  return {
    settings,
    quotes,
    nextNumber: n + 1,
    nextId: n + 1,
    link: null, // the accounting-software link: { login, verifier, productsSync, quotesSync }
  };
}

export function catalogSeed(companyKey, products) {
  const now = Math.floor(Date.now() / 1000);
  return {
    source: products.length ? 'easyfatt' : '',
    where: products.length ? 'Nel gestionale Easyfatt dell\'ufficio, listino 1 al pubblico.' : '',
    products,
    lastSync: products.length ? { at: now - 3 * 3600, count: products.length } : null,
    login: `catalogo-${companyKey}`,
    verifier: null,
  };
}
