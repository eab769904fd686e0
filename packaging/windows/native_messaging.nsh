; Browser host registration for the current user: Google Chrome and Microsoft
; Edge find a native-messaging host through the default value of
;   HKCU\Software\Google\Chrome\NativeMessagingHosts\<host name>
;   HKCU\Software\Microsoft\Edge\NativeMessagingHosts\<host name>
; which holds the full path of its manifest. Setup writes the manifest
; "<host name>.json" beside the program, with the installed program's full
; path, and points both values at it; every setup run does it again, so an
; update or a move to another folder leaves them right. The uninstaller
; removes them, unless they point to another installation's manifest.
;
; Expects EXE, and from make-installer (read from the layout's manifest, which
; the build writes): NM_HOST_NAME, NM_DESCRIPTION and NM_ORIGINS (the JSON
; list's members). Without NM_HOST_NAME the macros do nothing.
;
;   !insertmacro DUVOVU_REGISTER_BROWSER_HOST     in the install section, after the files
;   !insertmacro DUVOVU_UNREGISTER_BROWSER_HOST   in the uninstall section

!ifdef NM_HOST_NAME
!define NM_MANIFEST "$INSTDIR\${NM_HOST_NAME}.json"
!define NM_CHROME_KEY "Software\Google\Chrome\NativeMessagingHosts\${NM_HOST_NAME}"
!define NM_EDGE_KEY "Software\Microsoft\Edge\NativeMessagingHosts\${NM_HOST_NAME}"
!include "WordFunc.nsh"
!endif

!macro DUVOVU_REGISTER_BROWSER_HOST
!ifdef NM_HOST_NAME
  ; The path as a JSON string: a Windows path holds no '"' and no control
  ; characters, so doubling each backslash is all the escaping it needs.
  ${WordReplace} "$INSTDIR\${EXE}" "\" "\\" "+" $R0
  StrCpy $R1 '{$\n  "name": "${NM_HOST_NAME}",$\n  "description": "${NM_DESCRIPTION}",$\n  "path": "$R0",$\n  "type": "stdio",$\n  "allowed_origins": [$\n    ${NM_ORIGINS}$\n  ]$\n}$\n'
  ; Browsers read the manifest as UTF-8, and the folder may have letters
  ; outside the ANSI code page, which FileWrite would turn into "?": the text
  ; is converted with WideCharToMultiByte and written as bytes.
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R1, i -1, p 0, i 0, p 0, p 0) i .R2'
  System::Alloc $R2
  Pop $R3
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R1, i -1, p R3, i R2, p 0, p 0) i .R2'
  IntOp $R2 $R2 - 1 ; without the terminating NUL
  ClearErrors
  FileOpen $R4 "${NM_MANIFEST}" w
  ${If} ${Errors}
    DetailPrint "Cannot write ${NM_MANIFEST}"
  ${Else}
    System::Call 'kernel32::WriteFile(p R4, p R3, i R2, *i 0 R5, p 0) i .R6'
    FileClose $R4
    ${If} $R6 == 0
    ${OrIf} $R5 != $R2
      DetailPrint "Cannot write ${NM_MANIFEST}"
    ${EndIf}
  ${EndIf}
  System::Free $R3
  WriteRegStr HKCU "${NM_CHROME_KEY}" "" "${NM_MANIFEST}"
  WriteRegStr HKCU "${NM_EDGE_KEY}" "" "${NM_MANIFEST}"
!endif
!macroend

!macro DUVOVU_UNREGISTER_BROWSER_HOST
!ifdef NM_HOST_NAME
  ReadRegStr $R0 HKCU "${NM_CHROME_KEY}" ""
  ${If} $R0 == "${NM_MANIFEST}"
    DeleteRegKey HKCU "${NM_CHROME_KEY}"
  ${EndIf}
  ReadRegStr $R0 HKCU "${NM_EDGE_KEY}" ""
  ${If} $R0 == "${NM_MANIFEST}"
    DeleteRegKey HKCU "${NM_EDGE_KEY}"
  ${EndIf}
  ; The keys above them that setup may have made, where nothing else is left in them.
  DeleteRegKey /ifempty HKCU "Software\Google\Chrome\NativeMessagingHosts"
  DeleteRegKey /ifempty HKCU "Software\Google\Chrome"
  DeleteRegKey /ifempty HKCU "Software\Google"
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Edge\NativeMessagingHosts"
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Edge"
  Delete "${NM_MANIFEST}"
!endif
!macroend
