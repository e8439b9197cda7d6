/* Golden scan output: report end. Writes every report variable again, one per line. */
call RxvlLineOut '== vlTerm'
call RxvlLineOut 'vlReportName=' || vlReportName
call RxvlLineOut 'vlReportDescription=' || vlReportDescription
call RxvlLineOut 'vlServerURL=' || vlServerURL
call RxvlLineOut 'vlServerRoot=' || vlServerRoot
call RxvlLineOut 'vlDocumentRoot=' || vlDocumentRoot
call RxvlLineOut 'vlTopHTML=' || vlTopHTML
exit 0
