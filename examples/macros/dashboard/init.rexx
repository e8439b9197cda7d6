/* Dashboard: report start. Writes the head of one HTML page whose style is inline: the page
   fetches nothing and runs no script. The counts are known only at the end, so the record
   runs keep them in the external data queue (macro variables last one run only), behind
   them one line for every directory, document, other file and broken link; the report end
   writes the rest of the page from there. The queue: the counts, the document root, the top
   page's file (the root record's), then the entries in the order of the tree. */
do queued(); parse pull; end            /* whatever an earlier report left there */
title = vlReportDescription
if title = '' then title = 'Dashboard'
call RxvlLineOut '<!DOCTYPE html>'
call RxvlLineOut '<html lang="en">'
call RxvlLineOut '<head>'
call RxvlLineOut '<meta charset="utf-8">'
call RxvlLineOut '<meta name="viewport" content="width=device-width, initial-scale=1">'
call RxvlLineOut '<title>' || Esc(title) || '</title>'
call RxvlLineOut '<style>'
call RxvlLineOut ':root { --ink: #1f2328; --muted: #59636e; --line: #d1d9e0; --pale: #f6f8fa;'
call RxvlLineOut '  --broken: #c01c28; --unmatched: #a05a00; }'
call RxvlLineOut '* { box-sizing: border-box; }'
call RxvlLineOut 'body { margin: 0; color: var(--ink); background: #fff;'
call RxvlLineOut '  font: 15px/1.5 system-ui, "DejaVu Sans", sans-serif; }'
call RxvlLineOut 'header { padding: 1.25rem 2rem; background: #24292f; color: #fff; }'
call RxvlLineOut 'header h1 { margin: 0 0 .4rem; font-size: 1.5rem; }'
call RxvlLineOut 'header dl { display: grid; grid-template-columns: max-content 1fr;'
call RxvlLineOut '  gap: .1rem 1rem; margin: 0; font-size: .9rem; }'
call RxvlLineOut 'header dt { color: #b7c0ca; }'
call RxvlLineOut 'header dd { margin: 0; overflow-wrap: anywhere; }'
call RxvlLineOut 'main { padding: .5rem 2rem 2rem; max-width: 72rem; }'
call RxvlLineOut 'h2 { font-size: 1.15rem; margin: 1.5rem 0 .75rem; }'
call RxvlLineOut '.counts { display: grid; grid-template-columns: repeat(auto-fill, minmax(8.25rem, 1fr));'
call RxvlLineOut '  gap: .75rem; list-style: none; margin: 0; padding: 0; }'
call RxvlLineOut '.counts li { border: 1px solid var(--line); border-top-width: 4px; border-radius: 6px;'
call RxvlLineOut '  padding: .6rem .9rem; background: var(--pale); color: var(--muted); }'
call RxvlLineOut '.counts .num { display: block; font-size: 1.9rem; font-weight: 600; color: var(--ink);'
call RxvlLineOut '  font-variant-numeric: tabular-nums; }'
call RxvlLineOut '.counts .bad { border-top-color: var(--broken); }'
call RxvlLineOut '.counts .bad .num { color: var(--broken); }'
call RxvlLineOut '.counts .warn { border-top-color: var(--unmatched); }'
call RxvlLineOut '.counts .warn .num { color: var(--unmatched); }'
call RxvlLineOut '.chart svg { display: block; max-width: 100%; height: auto; }'
call RxvlLineOut '.chart .label { font-size: 13px; fill: var(--ink); }'
call RxvlLineOut '.chart .value { font-size: 12px; fill: var(--muted); }'
call RxvlLineOut '.chart .b { fill: var(--broken); }'
call RxvlLineOut '.chart .u { fill: var(--unmatched); }'
call RxvlLineOut '.note { color: var(--muted); }'
call RxvlLineOut '.good { color: #1a7f37; font-weight: 600; }'
call RxvlLineOut '.tree ul { list-style: none; margin: 0; padding-left: 1.4rem;'
call RxvlLineOut '  border-left: 1px dotted var(--line); }'
call RxvlLineOut '.tree > details > ul { border-left: 0; padding-left: .4rem; }'
call RxvlLineOut '.tree li { margin: .1rem 0; overflow-wrap: anywhere; }'
call RxvlLineOut '.tree summary { cursor: pointer; font-weight: 600; }'
call RxvlLineOut '.tree .kind { display: inline-block; min-width: 2.6rem; margin-right: .4rem;'
call RxvlLineOut '  font-size: .7rem; color: var(--muted); text-transform: uppercase; }'
call RxvlLineOut '.badge { display: inline-block; margin-left: .4rem; padding: 0 .45rem;'
call RxvlLineOut '  border-radius: 1rem; font-size: .75rem; font-weight: 600; color: #fff; }'
call RxvlLineOut '.badge.b { background: var(--broken); }'
call RxvlLineOut '.badge.u { background: var(--unmatched); }'
call RxvlLineOut '.orphan > .name { color: var(--unmatched); font-style: italic; }'
call RxvlLineOut '.mark { margin-left: .5rem; font-size: .8rem; color: var(--unmatched); }'
call RxvlLineOut '.links { border-left-color: var(--broken) !important; }'
call RxvlLineOut '.broken { color: var(--broken); }'
call RxvlLineOut '.broken .tag { font-size: .7rem; font-weight: 600; margin-right: .4rem; }'
call RxvlLineOut '.broken .link { font-family: "DejaVu Sans Mono", monospace; font-size: .85rem; }'
call RxvlLineOut '.broken .why { margin-left: .5rem; color: var(--muted); font-size: .85rem; }'
call RxvlLineOut '</style>'
call RxvlLineOut '</head>'
call RxvlLineOut '<body>'
call RxvlLineOut '<header>'
call RxvlLineOut '<h1>' || Esc(title) || '</h1>'
call RxvlLineOut '<dl>'
call RxvlLineOut '<dt>Site</dt><dd>' || Esc(vlServerURL) || '</dd>'
call RxvlLineOut '<dt>Document root</dt><dd>' || Esc(vlDocumentRoot) || '</dd>'
call RxvlLineOut '<dt>Top page</dt><dd>' || Esc(vlTopHTML) || '</dd>'
today = date('S')
call RxvlLineOut '<dt>Written</dt><dd>' || left(today, 4) || '-' || substr(today, 5, 2) || '-' ||,
  right(today, 2) time() || '</dd>'
call RxvlLineOut '</dl>'
call RxvlLineOut '</header>'
queue 0 0 0 0 0 0 0          /* directories, documents, other files, links, broken, failed, unmatched */
queue vlDocumentRoot
queue ''                     /* the top page: the root record's file */
exit 0

/* Text made safe for HTML, in text and in quoted attributes; control characters that HTML
   does not allow become "?". */
Esc: procedure
  parse arg s
  s = changestr('&', s, '&amp;')
  s = changestr('<', s, '&lt;')
  s = changestr('>', s, '&gt;')
  s = changestr('"', s, '&quot;')
  s = changestr("'", s, '&#39;')
  bad = xrange('00'x, '08'x) || '0B'x || xrange('0E'x, '1F'x) || '7F'x
  return translate(s, copies('?', length(bad)), bad)
