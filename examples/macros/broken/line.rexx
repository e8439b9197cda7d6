/* Broken links by document: one run per record. Only links (records with a parent document)
   can be broken: a local target that does not exist, or a remote check that failed or says
   the page has moved. The document is written once, above its first broken link. */
if vllParent \= 'Yes' then exit 0
reason = ''
if vllLocalFound = 'No' then reason = 'not found:' vllPhysical
else if vllHTTPOffSite = 'Yes' then reason = RemoteProblem(vllHTTPStatusCode, vllNewHTTP)
if reason = '' then exit 0
if queued() < 2 then exit 0             /* the report start did not run */

parse pull broken docs root
parse pull last
doc = Relative(vlpPhysical, root)
if doc \== last then do
  if docs > 0 then call RxvlLineOut ''
  call RxvlLineOut doc
  docs = docs + 1
end
tag = vllHTMLTag
if tag = '' then tag = 'BACKGROUND'     /* the one link kind without a tag name */
call RxvlLineOut '    [' || tag || '] ' || vllDoc
call RxvlLineOut '        ' || reason
queue broken + 1 docs root
queue doc
exit 0

/* What a remote check's result says, or '' when the link is fine or was not checked. */
RemoteProblem: procedure
  parse arg code, moved
  select
    when code = -1 then return 'not an http URL'
    when code = 1 then return 'host not found'
    when code = 2 then return 'no socket for the request'
    when code = 3 then return 'could not connect'
    when code = 4 then return 'request could not be sent'
    when code = 5 then return 'no answer from the server'
    when code = 6 then return 'secure connection failed'
    when code >= 400 then return 'HTTP status' code
    when code >= 300 & moved \= '' then return 'moved (HTTP' code || ') to' moved
    otherwise return ''
  end

/* A file name relative to the document root. */
Relative: procedure
  parse arg path, root
  if root \== '' & left(path, length(root) + 1) == root || '/' then
    return substr(path, length(root) + 2)
  return path
