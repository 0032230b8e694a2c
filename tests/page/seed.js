'use strict';
// Saved jobs in every final state, written into the data folder before the
// program starts. Outputs are real (tiny) files in the test's own folder.
const fs = require('node:fs');
const path = require('node:path');
const fx = require('./fixtures');

const ID = {
  done: 'a00000000001', review: 'a00000000002', docxOnly: 'a00000000003', pass: 'a00000000004',
  tool: 'a00000000005', cancelled: 'a00000000006', long: 'a00000000007', waiting: 'a00000000008'
};
const HOSTILE = '<img src=x onerror="window.pwned=1">&co.pdf';
const TOOL_ERR = 'pdftoppm : exit status 1 <b>Syntax Error</b> "x" & \'y\'';
const LONG = 'Un très long nom de document scanné qui ne tient pas sur une seule ligne du tout.pdf';
const TEXT = 'Facture n° 2024-031\nMontant : 1 250,00 €\fمرحبا بالعالم ١٢٣\nسطر ثان\fDernière page';

// Finished, failed and cancelled jobs; with `active`, also a long document
// that the worker starts at once and a small one waiting behind it.
async function finalJobs(browser, { active = false, longPages = 12 } = {}) {
  const page1 = await fx.textImage(browser, ['Relevé de compte', 'Solde au 31 mars : 1 250,00 €'], 'jpeg');
  const png = await fx.textImage(browser, ['Bonjour'], 'png');
  const small = fx.imagePdf([page1]);
  const longPdf = active ? fx.imagePdf(Array(longPages).fill(page1)) : null;
  const t0 = Date.now() - 3600e3;
  let outDir = '';
  const jobs = root => {
    outDir = path.join(root, 'resultats');
    fs.mkdirSync(outDir, { recursive: true });
    const out = name => { const p = path.join(outDir, name); fs.writeFileSync(p, 'x'); return p; };
    const list = [
      { id: ID.done, name: 'Facture_2024_mars.pdf', status: 'termine', pages: 3, kept: 1, chars: 12345, secs: 14, added: t0,
        outPdf: out('Facture_2024_mars.pdf'), outDocx: out('Facture_2024_mars.docx'), outTxt: out('Facture_2024_mars.txt') },
      { id: ID.review, name: 'عقد_الإيجار.pdf', status: 'termine', langs: 'ara', pages: 2, chars: 5400, secs: 9, added: t0 + 1,
        numReview: true, numChanges: 3, missingFont: [2], pdfaRefused: 'encrypted', protection: 'copy', outPdf: out('عقد.pdf'), outDocx: out('عقد.docx'), outTxt: out('عقد.txt') },
      { id: ID.docxOnly, name: 'lettre.png', kind: 'image', status: 'termine', langs: 'fra', outputs: ['docx'], pages: 1,
        chars: 1234567, secs: 3, added: t0 + 2, numReview: true, outDocx: out('lettre.docx') },
      { id: ID.pass, name: 'releve_protégé.pdf', status: 'erreur', error: 'E_PASS', added: t0 + 3, srcBytes: small },
      { id: ID.tool, name: HOSTILE, status: 'erreur', error: TOOL_ERR, added: t0 + 4, srcBytes: small },
      { id: ID.cancelled, name: 'photo.png', kind: 'image', status: 'annule', pages: 1, added: t0 + 5, srcBytes: png,
        reduced: true, firstFrameOnly: true }
    ];
    if (active) {
      list.push({ id: ID.long, name: LONG, status: 'attente', dpi: 400, added: t0 + 6, srcBytes: longPdf },
        { id: ID.waiting, name: 'scan_0042.png', kind: 'image', status: 'attente', added: t0 + 7, srcBytes: png });
    }
    return list;
  };
  return { jobs, texts: { [ID.done]: TEXT }, outDir: () => outDir };
}

module.exports = { ID, HOSTILE, TOOL_ERR, LONG, TEXT, finalJobs };
