/* All links as CSV: one row per link (records with a parent document). Texts are quoted,
   with quotes doubled; "found" and "http_status" are empty where they do not apply. The
   quoting is written out in line: a call of an internal routine costs more than the row. */
if vllParent \= 'Yes' then exit 0
if queued() < 1 then exit 0
parse pull root
queue root

select
  when vllHTTPOffSite = 'Yes' then kind = 'remote'
  when vllOffSite = 'Yes' then kind = 'other'
  when vllServerRoot = 'Yes' then kind = 'server-root'
  otherwise kind = 'local'
end
tag = vllHTMLTag
if tag = '' then tag = 'BACKGROUND'
found = ''
if kind = 'local' | kind = 'server-root' then found = vllLocalFound
status = ''
if vllHTTPStatusCode \= 0 then status = vllHTTPStatusCode
/* the document's file name relative to the document root */
doc = vlpPhysical
if root \== '' & left(doc, length(root) + 1) == root || '/' then
  doc = substr(doc, length(root) + 2)
call RxvlLineOut '"' || changestr('"', doc, '""') || '","' || changestr('"', vllDoc, '""') ||,
  '",' || tag || ',' || kind || ',"' || changestr('"', vllPhysical, '""') || '",' || found ||,
  ',' || status || ',"' || changestr('"', vllNewHTTP, '""') || '",' || vllAccessCount
exit 0
