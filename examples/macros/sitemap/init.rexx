/* Site map: report start. Writes the head of one HTML page. The other macros keep their
   counts, the server URL and the document root in the external data queue (variables last
   one run only). */
do queued(); parse pull; end
title = vlReportDescription
if title = '' then title = 'Site map'
call RxvlLineOut '<!DOCTYPE html>'
call RxvlLineOut '<html lang="en">'
call RxvlLineOut '<head>'
call RxvlLineOut '<meta charset="utf-8">'
call RxvlLineOut '<title>' || Esc(title) || '</title>'
call RxvlLineOut '<style>'
call RxvlLineOut 'body { font-family: sans-serif; margin: 2em; }'
call RxvlLineOut 'ul { list-style: none; padding-left: 1.5em; }'
call RxvlLineOut '.tag { color: #666; font-size: smaller; }'
call RxvlLineOut '.broken { color: #b00020; font-weight: bold; }'
call RxvlLineOut '.remote { color: #1a5fb4; }'
call RxvlLineOut '.other { color: #666; }'
call RxvlLineOut '.unlinked { color: #8a6d00; font-style: italic; }'
call RxvlLineOut '</style>'
call RxvlLineOut '</head>'
call RxvlLineOut '<body>'
call RxvlLineOut '<h1>' || Esc(title) || '</h1>'
call RxvlLineOut '<p>Site: ' || Esc(vlServerURL) || '<br>Document root: ' ||,
  Esc(vlDocumentRoot) || '<br>Written: ' || date('S') time() || '</p>'
call RxvlLineOut '<p>Legend: <span class="broken">broken link</span>,',
  '<span class="remote">link to another server</span>,',
  '<span class="other">other scheme or anchor</span>,',
  '<span class="unlinked">file that no link reaches</span>.</p>'
url = strip(vlServerURL, 'T', '/')
if pos('//', url) = 0 | substr(url, pos('//', url) + 2) = '' then url = ''
queue 0 0 0                             /* records, broken links, remote links */
queue url                               /* base of the pages' addresses, '' for none */
queue vlDocumentRoot
exit 0

/* Text made safe for HTML. */
Esc: procedure
  parse arg s
  s = changestr('&', s, '&amp;')
  s = changestr('<', s, '&lt;')
  s = changestr('>', s, '&gt;')
  return changestr('"', s, '&quot;')
