/* Broken links by document: one run per record. Only links (records with a parent document)
   can be broken: a local target that does not exist, or a remote check whose outcome, after
   its redirects, is a failure or a status of 400 or more. The document is written once, above
   its first broken link. A remote link that works but was redirected is kept in the queue,
   behind the two lines of state, for the report end's "update these links" section. */
if vllParent \= 'Yes' then exit 0
reason = ''
redirected = 0
if vllLocalFound = 'No' then reason = 'not found:' vllPhysical
else if vllHTTPOffSite = 'Yes' then do
  reason = RemoteProblem(vllFinalHTTP, vllHTTPNote)
  code = vllHTTPStatusCode
  redirected = reason = '' & vllNewHTTP \= '' & code >= 300 & code < 400
end
if reason = '' & \redirected then exit 0
if queued() < 2 then exit 0             /* the report start did not run */

parse pull broken docs root
parse pull last
doc = Relative(vlpPhysical, root)
tag = vllHTMLTag
if tag = '' then tag = 'BACKGROUND'     /* the one link kind without a tag name */
if redirected then do
  queue doc || '09'x || tag || '09'x || vllDoc || '09'x || vllHTTPNote
  push last                             /* the state goes back in front, as it was */
  push broken docs root
  exit 0
end
if doc \== last then do
  if docs > 0 then call RxvlLineOut ''
  call RxvlLineOut doc
  docs = docs + 1
end
call RxvlLineOut '    [' || tag || '] ' || vllDoc
call RxvlLineOut '        ' || reason
push doc
push broken + 1 docs root
exit 0

/* What a remote check's final outcome says, or '' when the link works or was not checked. */
RemoteProblem: procedure
  parse arg code, note
  if code = 0 then return ''
  if code >= 100 & code < 400 then return ''
  if note \= '' then return note
  select
    when code = 1 then return 'host not found'
    when code = 2 then return 'no socket for the request'
    when code = 3 then return 'could not connect'
    when code = 4 then return 'request could not be sent'
    when code = 5 then return 'no answer from the server'
    when code = 6 then return 'secure connection failed'
    when code = 7 then return 'too many redirects'
    when code >= 400 & code < 1000 then return 'HTTP status' code
    otherwise return 'not an http URL'
  end

/* A file name relative to the document root. */
Relative: procedure
  parse arg path, root
  if root \== '' & left(path, length(root) + 1) == root || '/' then
    return substr(path, length(root) + 2)
  return path
