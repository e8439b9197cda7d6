// check-html-links on one tree, every failing link listed: its own command line shows at most
// three links per missing target, so this calls the package's validateFolder (what its command
// line runs) and prints one line per link: "<document>\t<link as written>\t<what>", where what
// is "file" for a missing target and "anchor" for a target that exists without the fragment.
//
//   node chl.mjs CACHE_DIR SITE_DIR
import { statSync } from 'fs';
import path from 'path';
import { pathToFileURL } from 'url';

const [cache, site] = process.argv.slice(2);
const entry = path.join(cache, 'node_modules', 'check-html-links', 'index.js');
const { validateFolder } = await import(pathToFileURL(entry).href);
const root = path.resolve(site);
const errors = await validateFolder(root, {});
for (const error of errors) {
  for (const usage of error.usage) {
    const doc = path.relative(root, usage.file);
    // A target that exists is listed for its missing anchors only.
    let what = 'file';
    try {
      if (statSync(error.filePath).isFile()) what = 'anchor';
    } catch {
      what = 'file';
    }
    process.stdout.write(`${doc}\t${usage.value}\t${what}\n`);
  }
}
