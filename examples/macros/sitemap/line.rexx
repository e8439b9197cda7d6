/* Site map: one list item per record. Directories, documents and files link to their page on
   the server (or to the file when the server URL names no host); the links a document makes
   are listed under it, broken and remote ones marked. A nested section's list follows the
   item, inside it (HTML closes a list item by itself). */
if queued() < 3 then exit 0
parse pull records broken remote
parse pull url
parse pull root
records = records + 1

if vllParent = 'Yes' then do
  text = Esc(vllDoc)
  tag = vllHTMLTag
  if tag = '' then tag = 'BACKGROUND'
  select
    when vllLocalFound = 'No' then do
      item = '<span class="broken">' || text || ' (broken)</span>'
      broken = broken + 1
    end
    when vllHTTPOffSite = 'Yes' then do
      item = '<span class="remote">' || text || '</span>'
      if vllHTTPStatusCode \= 0 then item = item '(check result' vllHTTPStatusCode || ')'
      remote = remote + 1
    end
    when vllOffSite = 'Yes' then item = '<span class="other">' || text || '</span>'
    otherwise item = text
  end
  item = '<span class="tag">' || tag || '</span>' item
end
else do
  name = vllDoc
  if vlDeep = 0 then name = '/'
  else if vllFileType = 'DIRECTORY' then name = name || '/'
  rel = Relative(vllPhysical, root)
  if url \= '' then href = url || '/' || rel
  else href = 'file://' || vllPhysical
  item = '<a href="' || Esc(href) || '">' || Esc(name) || '</a>'
  if vllMatched = 'No' & (vllFileType = 'HTML' | vllFileType = 'OTHER') then
    item = item '<span class="unlinked">(no link reaches it)</span>'
end
call RxvlLineOut copies('  ', vlDeep) || '<li>' || item

queue records broken remote
queue url
queue root
exit 0

/* Text made safe for HTML. */
Esc: procedure
  parse arg s
  s = changestr('&', s, '&amp;')
  s = changestr('<', s, '&lt;')
  s = changestr('>', s, '&gt;')
  return changestr('"', s, '&quot;')

/* A file name relative to the document root ('' for the root itself). */
Relative: procedure
  parse arg path, root
  if path == root then return ''
  if root \== '' & left(path, length(root) + 1) == root || '/' then
    return substr(path, length(root) + 2)
  return path
