/* Site map: report end, with the totals, and the end of the page. */
if queued() >= 3 then do
  parse pull records broken remote
  parse pull url
  parse pull root
  call RxvlLineOut '<p>' || records 'entries and links,' broken 'broken link(s),',
    remote 'link(s) to other servers.</p>'
end
call RxvlLineOut '</body>'
call RxvlLineOut '</html>'
exit 0
