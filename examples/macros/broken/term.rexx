/* Broken links by document: report end, with the totals. */
if queued() < 2 then exit 0
parse pull broken docs root
parse pull last
call RxvlLineOut ''
if broken = 0 then call RxvlLineOut 'No broken links.'
else call RxvlLineOut broken 'broken link(s) in' docs 'document(s).'
exit 0
