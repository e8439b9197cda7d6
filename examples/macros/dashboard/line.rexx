/* Dashboard: one run per record. Counts each record as the batch mode's Summary line counts
   it, and queues what the page shows, behind the three lines of state: each directory,
   document and other file (marked when no link reaches it) and each broken link (a local
   target that does not exist, or a checked remote link whose outcome after its redirects is a
   failure or a status of 400 or more). Fields are joined with a NUL byte, which no file name
   and no link can hold. */
if queued() < 3 then exit 0             /* the report start did not run */
parse pull dirs docs others links broken failed unmatched
parse pull root
parse pull top
sep = '00'x

select
  when vlDeep = 0 then top = vllPhysical    /* the root stands for the top page's file */
  when vllParent = 'Yes' | vllFileType = 'HTMLTAG' then do
    links = links + 1
    reason = ''
    if vllLocalFound = 'No' then do
      broken = broken + 1
      reason = 'not found:' Relative(vllPhysical, root)
    end
    /* An unverified link (the server would not tell) and an accepted status are not broken. */
    judged = vllHTTPUnverified = 'Yes' | vllHTTPAccepted = 'Yes'
    if vllHTTPOffSite = 'Yes' & vllHTTPStatusCode \= 0 & \judged then do
      final = FinalStatus()
      if final < 100 | final >= 400 then do
        failed = failed + 1
        if reason == '' then reason = RemoteProblem(final)
      end
    end
    if reason \== '' then do
      tag = vllHTMLTag
      if tag = '' then tag = 'BACKGROUND'   /* the one link kind without a tag name */
      queue 'B' || sep || vlDeep || sep || tag || sep || vllDoc || sep || reason
    end
  end
  when vllFileType = 'DIRECTORY' then do
    dirs = dirs + 1
    queue 'D' || sep || vlDeep || sep || vllDoc
  end
  otherwise do
    kind = 'O'
    if vllFileType = 'HTML' then do
      kind = 'H'
      docs = docs + 1
    end
    else others = others + 1
    orphan = vllMatched = 'No' & translate(vllPhysical) \== translate(top)
    unmatched = unmatched + orphan
    queue kind || sep || vlDeep || sep || orphan || sep || vllDoc
  end
end

push top                                /* the state goes back in front, as it was */
push root
push dirs docs others links broken failed unmatched
exit 0

/* The outcome of a checked link once its redirects are followed: vllFinalHTTP, or the first
   answer's status where that variable is not given. */
FinalStatus:
  if symbol('vllFinalHTTP') == 'VAR' then
    if datatype(vllFinalHTTP, 'W') then return vllFinalHTTP
  return vllHTTPStatusCode

/* What a failed remote check says: the check's own note when there is one. */
RemoteProblem: procedure expose vllHTTPNote
  parse arg code
  if symbol('vllHTTPNote') == 'VAR' then
    if vllHTTPNote \== '' then return vllHTTPNote
  select
    when code = 1 then return 'host not found'
    when code = 2 then return 'no socket for the request'
    when code = 3 then return 'could not connect'
    when code = 4 then return 'request could not be sent'
    when code = 5 then return 'no answer from the server'
    when code = 6 then return 'secure connection failed'
    when code = 7 then return 'too many redirects'
    when code = -1 then return 'not an http URL'
    when code >= 400 then return 'HTTP status' code
    otherwise return 'check failed (code' code || ')'
  end

/* A file name relative to the document root. */
Relative: procedure
  parse arg path, root
  if root \== '' & left(path, length(root) + 1) == root || '/' then
    return substr(path, length(root) + 2)
  return path
