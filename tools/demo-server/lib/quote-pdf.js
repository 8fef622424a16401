// A quote as a PDF file (A4): the issuer, the customer, the lines, VAT per rate and the total, with
// the same cents as the interface (the shared money arithmetic).
import PDFDocument from 'pdfkit';
import { lineCents, quoteTotals } from '../../../ui/src/lib/quotes/money.js';

const euro = new Intl.NumberFormat('it-IT', { style: 'currency', currency: 'EUR' });
const money = (cents) => euro.format(cents / 100);
const price = (euros) => new Intl.NumberFormat('it-IT', { style: 'currency', currency: 'EUR', maximumFractionDigits: 4 }).format(euros);
const number = (n) => new Intl.NumberFormat('it-IT', { maximumFractionDigits: 4 }).format(n);
const date = (iso) => (iso ? new Intl.DateTimeFormat('it-IT', { day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(`${iso}T12:00:00Z`)) : '');

const COLOUR = /^#[0-9a-fA-F]{6}$/;

/** The PDF's bytes. brand: a "#rrggbb" colour for the title and the rules, else the default. */
export function quotePdf(quote, settings, brand) {
  const accent = COLOUR.test(brand ?? '') ? brand : '#1f2937';
  const doc = new PDFDocument({ size: 'A4', margin: 48, info: { Title: `Preventivo ${settings.prefix}${quote.number}/${quote.year}`, Producer: 'Tavlo' } });
  const chunks = [];
  doc.on('data', (c) => chunks.push(c));
  const done = new Promise((resolve) => doc.on('end', () => resolve(Buffer.concat(chunks))));

  const left = doc.page.margins.left;
  const width = doc.page.width - left - doc.page.margins.right;
  const issuer = settings.issuer ?? {};

  doc.font('Helvetica-Bold').fontSize(14).fillColor('#111111').text(issuer.name || '', left, 48);
  doc.font('Helvetica').fontSize(9).fillColor('#444444');
  for (const part of [issuer.address, issuer.vat && `P. IVA ${issuer.vat}`, [issuer.email, issuer.phone].filter(Boolean).join(' · ')]) {
    if (part) doc.text(part);
  }

  doc.moveDown(1.5);
  doc.font('Helvetica-Bold').fontSize(20).fillColor(accent).text(`Preventivo ${settings.prefix}${quote.number}/${quote.year}`);
  doc.font('Helvetica').fontSize(9).fillColor('#444444');
  const created = new Date(quote.createdAt * 1000).toISOString().slice(0, 10);
  doc.text(`Data: ${date(created)}${quote.validUntil ? `   Valido fino al: ${date(quote.validUntil)}` : ''}`);

  const c = quote.customer ?? {};
  doc.moveDown(1);
  doc.font('Helvetica-Bold').fontSize(10).fillColor('#111111').text('Cliente');
  doc.font('Helvetica').fontSize(10);
  for (const part of [c.company, c.name, c.address, c.vat && `P. IVA ${c.vat}`, [c.email, c.phone].filter(Boolean).join(' · ')]) {
    if (part) doc.text(part);
  }

  // The lines' table
  const cols = [
    { title: 'Descrizione', w: 0.4, align: 'left' },
    { title: 'Q.tà', w: 0.09, align: 'right' },
    { title: 'U.m.', w: 0.07, align: 'left' },
    { title: 'Prezzo', w: 0.13, align: 'right' },
    { title: 'Sconto', w: 0.08, align: 'right' },
    { title: 'IVA', w: 0.08, align: 'right' },
    { title: 'Importo', w: 0.15, align: 'right' },
  ];
  const row = (cells, bold = false) => {
    const y = doc.y;
    let x = left;
    let bottom = y;
    doc.font(bold ? 'Helvetica-Bold' : 'Helvetica').fontSize(9).fillColor('#111111');
    cells.forEach((text, i) => {
      const w = cols[i].w * width;
      doc.text(text, x + 2, y, { width: w - 4, align: cols[i].align });
      bottom = Math.max(bottom, doc.y);
      x += w;
    });
    doc.x = left;
    doc.y = bottom + 4;
  };
  const rule = () => {
    doc.moveTo(left, doc.y).lineTo(left + width, doc.y).lineWidth(0.7).strokeColor(accent).stroke();
    doc.y += 4;
  };
  doc.moveDown(1.5);
  row(cols.map((col) => col.title), true);
  rule();
  for (const l of quote.lines ?? []) {
    if (doc.y > doc.page.height - 160) doc.addPage();
    const desc = l.code ? `${l.description}\n${l.code}` : l.description;
    row([desc || '—', number(l.qty), l.um || '', price(l.price), l.discount ? `${number(l.discount)}%` : '', `${number(l.vat)}%`, money(lineCents(l))]);
  }
  if (!(quote.lines ?? []).length) row(['Nessuna riga', '', '', '', '', '', '']);
  rule();

  const t = quoteTotals(quote.lines ?? []);
  const total = (label, value, bold = false) => {
    const y = doc.y;
    doc.font(bold ? 'Helvetica-Bold' : 'Helvetica').fontSize(bold ? 12 : 10).fillColor('#111111');
    doc.text(label, left + width * 0.45, y, { width: width * 0.35, align: 'right' });
    doc.text(value, left + width * 0.8, y, { width: width * 0.2, align: 'right' });
    doc.x = left;
    doc.moveDown(0.3);
  };
  total('Imponibile', money(t.net));
  for (const v of t.vats) total(`IVA ${number(v.rate)}% su ${money(v.base)}`, money(v.tax));
  total('Totale', money(t.total), true);

  doc.moveDown(1.5);
  doc.font('Helvetica').fontSize(9).fillColor('#444444');
  if (quote.notes) doc.text(quote.notes, left, doc.y, { width });
  if (settings.payment) doc.text(`Pagamento: ${settings.payment}`, left, doc.y, { width });
  if (settings.notes) doc.text(settings.notes, left, doc.y, { width });
  if (issuer.iban) doc.text(`IBAN: ${issuer.iban}`, left, doc.y, { width });
  doc.end();
  return done;
}
