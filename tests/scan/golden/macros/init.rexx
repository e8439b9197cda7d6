/* Golden scan output: report start. Writes every report variable, one per line. */
call RxvlLineOut '== vlInit'
call RxvlLineOut 'vlReportName=' || vlReportName
call RxvlLineOut 'vlReportDescription=' || vlReportDescription
call RxvlLineOut 'vlServerURL=' || vlServerURL
call RxvlLineOut 'vlServerRoot=' || vlServerRoot
call RxvlLineOut 'vlDocumentRoot=' || vlDocumentRoot
call RxvlLineOut 'vlTopHTML=' || vlTopHTML
exit 0
