/* Broken links by document: report end, with the totals, then the links that work but were
   redirected (queued by the record runs behind the two lines of state). */
if queued() < 2 then exit 0
parse pull broken docs root
parse pull last
call RxvlLineOut ''
if broken = 0 then call RxvlLineOut 'No broken links.'
else call RxvlLineOut broken 'broken link(s) in' docs 'document(s).'
if queued() = 0 then exit 0
call RxvlLineOut ''
call RxvlLineOut 'Redirected links (update these links)'
call RxvlLineOut copies('-', 72)
shown = ''
count = 0
do while queued() > 0
  parse pull doc '09'x tag '09'x link '09'x note
  if doc \== shown then do
    if count > 0 then call RxvlLineOut ''
    call RxvlLineOut doc
    shown = doc
  end
  call RxvlLineOut '    [' || tag || '] ' || link
  call RxvlLineOut '        ' || note
  count = count + 1
end
call RxvlLineOut ''
call RxvlLineOut count 'redirected link(s).'
exit 0
