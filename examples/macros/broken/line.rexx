/* Broken links by missing target: one run per record. Only links (records with a parent
   document) can be broken: a local target that does not exist, or a remote check whose
   outcome, after its redirects, is a failure or a status of 400 or more. A remote link that
   works but was redirected is worth updating. Each such link is queued, behind the line of
   state, as kind, target, reason, document, line, tag and link, separated by NUL bytes (no
   name or link can hold one); the report end groups them. */
if vllParent \= 'Yes' then exit 0
if queued() < 1 then exit 0             /* the report start did not run */
kind = ''
if vllLocalFound = 'No' then do
  kind = 'B'
  target = vllPhysical
  reason = ''
end
else if vllHTTPOffSite = 'Yes' then do
  reason = RemoteProblem(vllFinalHTTP, vllHTTPNote)
  /* Neither an unverified link (the server would not tell) nor an accepted status is broken. */
  if vllHTTPUnverified = 'Yes' | vllHTTPAccepted = 'Yes' then reason = ''
  target = vllDoc
  code = vllHTTPStatusCode
  if reason \= '' then kind = 'R'
  else if vllNewHTTP \= '' & code >= 300 & code < 400 then do
    kind = 'M'
    reason = vllHTTPNote
  end
end
if kind = '' then exit 0
tag = vllHTMLTag
if tag = '' then tag = 'BACKGROUND'     /* the one link kind without a tag name */
nul = '00'x
queue kind || nul || target || nul || reason || nul || vlpPhysical || nul || vllLineNo ||,
      nul || tag || nul || vllDoc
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
