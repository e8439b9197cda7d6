/* Golden scan output: one record. Every record variable, one per line as name=value, and for
   a link (vllParent = 'Yes') every variable of the document that holds it. A variable that is
   not set shows its own name in capitals, as REXX gives it. */
call RxvlLineOut '-- vlLine'
call RxvlLineOut 'vlDeep=' || vlDeep
call RxvlLineOut 'vllDoc=' || vllDoc
call RxvlLineOut 'vllPhysical=' || vllPhysical
call RxvlLineOut 'vllFileSize=' || vllFileSize
call RxvlLineOut 'vllHTMLTag=' || vllHTMLTag
call RxvlLineOut 'vllFileType=' || vllFileType
call RxvlLineOut 'vllMatched=' || vllMatched
call RxvlLineOut 'vllLocalFound=' || vllLocalFound
call RxvlLineOut 'vllAnchorFound=' || vllAnchorFound
call RxvlLineOut 'vllServerRoot=' || vllServerRoot
call RxvlLineOut 'vllOffSite=' || vllOffSite
call RxvlLineOut 'vllHTTPOffSite=' || vllHTTPOffSite
call RxvlLineOut 'vllAccessCount=' || vllAccessCount
call RxvlLineOut 'vllHTTPStatusCode=' || vllHTTPStatusCode
call RxvlLineOut 'vllNewHTTP=' || vllNewHTTP
call RxvlLineOut 'vllFinalHTTP=' || vllFinalHTTP
call RxvlLineOut 'vllHTTPNote=' || vllHTTPNote
call RxvlLineOut 'vllParent=' || vllParent
call RxvlLineOut 'vllLineNo=' || vllLineNo
if vllParent \= 'Yes' then exit 0
call RxvlLineOut 'vlpDoc=' || vlpDoc
call RxvlLineOut 'vlpPhysical=' || vlpPhysical
call RxvlLineOut 'vlpFileSize=' || vlpFileSize
call RxvlLineOut 'vlpHTMLTag=' || vlpHTMLTag
call RxvlLineOut 'vlpFileType=' || vlpFileType
call RxvlLineOut 'vlpMatched=' || vlpMatched
call RxvlLineOut 'vlpLocalFound=' || vlpLocalFound
call RxvlLineOut 'vlpServerRoot=' || vlpServerRoot
call RxvlLineOut 'vlpOffSite=' || vlpOffSite
call RxvlLineOut 'vlpHTTPOffSite=' || vlpHTTPOffSite
call RxvlLineOut 'vlpAccessCount=' || vlpAccessCount
exit 0
