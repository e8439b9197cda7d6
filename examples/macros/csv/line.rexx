/* All links as CSV: one row per link (records with a parent document). Texts are quoted,
   with quotes doubled; "found" and "http_status" are empty where they do not apply. */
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
call RxvlLineOut Csv(Relative(vlpPhysical, root)) || ',' || Csv(vllDoc) || ',' || tag ||,
  ',' || kind || ',' || Csv(vllPhysical) || ',' || found || ',' || status || ',' ||,
  Csv(vllNewHTTP) || ',' || vllAccessCount
exit 0

/* A quoted CSV field. */
Csv: procedure
  parse arg s
  return '"' || changestr('"', s, '""') || '"'

/* A file name relative to the document root. */
Relative: procedure
  parse arg path, root
  if root \== '' & left(path, length(root) + 1) == root || '/' then
    return substr(path, length(root) + 2)
  return path
