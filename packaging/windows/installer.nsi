; The per-user setup program: installs the Windows layout into
; %LOCALAPPDATA%\Programs\Corvanta Duvovu without administrator rights, adds a
; Start-menu shortcut and a per-user uninstaller. It is also the update
; artifact: the update chain starts it with /S.
;
; makensis -DLAYOUT=<folder> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z> -DICON=<icon.ico> installer.nsi
; (packaging/windows/make-installer does this).
;
; Setup writes the new files while the old version may still run, setting
; running programs aside (replace_files.nsh); a setup that cannot put every
; file in place changes nothing and ends with an error status, with the
; running host untouched (an update's host then says the installation
; failed). Once the files are in place, a running host is asked to quit in
; order ("corvanta-duvovu.exe --quit" returns once it has ended) and is
; started again: shown if its window was shown, else in the background. The
; uninstaller stops the host before it removes anything.

!ifndef LAYOUT | OUTFILE | VERSION | ICON
  !error "LAYOUT, OUTFILE, VERSION and ICON must be defined"
!endif

; A 64-bit setup program for a 64-bit product (and Wine without its 32-bit half runs it).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "Corvanta Duvovu"
!define PUBLISHER "Quenrich"
!define IDENTIFIER "com.quenrich.corvanta.bridge"
!define EXE "corvanta-duvovu.exe"
; The publisher check's tool: the host starts it on every update it downloads.
!define CHECKER "duvovu-publisher-check.exe"
!define NOTICES "THIRD-PARTY-NOTICES.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; "--quit" exit codes: the host was running and has ended (with its window
; hidden, or shown), or none was running.
!define QUIT_ENDED 0
!define QUIT_ENDED_SHOWN 3
!define QUIT_NONE_RUNNING 2

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An update or a repeated setup goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "shortcut.nsh"
!include "native_messaging.nsh"
!include "replace_files.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var RestartHost  ; "1" when setup stopped a running host
Var ShowHost     ; "1" when that host's window was shown

; Asks the host installed in $INSTDIR to quit, and waits until it has. A
; host that came up meanwhile holds the program file, so this repeats until
; the file is free (setup has put a new, free file there by now; the
; uninstaller has not).
!macro StopRunningHost un
Function ${un}StopRunningHost
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    ExecWait '"$INSTDIR\${EXE}" --quit' $0
    ${IfNot} ${Errors}
      ${If} $0 == ${QUIT_ENDED}
        StrCpy $RestartHost 1
      ${ElseIf} $0 == ${QUIT_ENDED_SHOWN}
        StrCpy $RestartHost 1
        StrCpy $ShowHost 1
      ${EndIf}
    ${EndIf}
    ; Windows refuses to open a running program file for writing: a refusal
    ; means another process of the host has come up meanwhile.
    ClearErrors
    FileOpen $2 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $2
      Return
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 10
      Return
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd
!macroend
!insertmacro StopRunningHost ""
!insertmacro StopRunningHost "un."

Function StartStoppedHost
  ${If} $RestartHost == 1
  ${AndIf} $ShowHost == 1
    Exec '"$INSTDIR\${EXE}"'
  ${ElseIf} $RestartHost == 1
    Exec '"$INSTDIR\${EXE}" --background'
  ${EndIf}
  StrCpy $RestartHost 0
  StrCpy $ShowHost 0
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $RestartHost 0
  StrCpy $ShowHost 0
FunctionEnd

Section "${PRODUCT}" Main
  SectionIn RO
  SetShellVarContext current
  ; Scripts of an older version are replaced as a whole, with the programs.
  !insertmacro DUVOVU_REPLACE_FILES
  ${If} $R3 != ""
    SetErrorLevel 1
    Abort "${PRODUCT} could not be replaced; the installed version is unchanged."
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The licences of the third-party code the programs carry, beside them.
  SetOutPath "$INSTDIR"
  File "${LAYOUT}\${NOTICES}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  !insertmacro DUVOVU_SHORTCUT_IDENTITY "$SMPROGRAMS\${PRODUCT}.lnk" "${IDENTIFIER}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro DUVOVU_REGISTER_BROWSER_HOST

  Call StopRunningHost
  !insertmacro DUVOVU_REMOVE_SET_ASIDE
  Call StartStoppedHost
SectionEnd

Function .onInstFailed
  Call StartStoppedHost
FunctionEnd

Function un.onInit
  SetShellVarContext current
  StrCpy $RestartHost 0
  StrCpy $ShowHost 0
FunctionEnd

; Removes the program, its shortcut and its start-at-sign-in entry. The
; storage directory and the credential are the person's data and stay.
Section "Uninstall"
  SetShellVarContext current
  Call un.StopRunningHost
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !insertmacro DUVOVU_UNREGISTER_BROWSER_HOST
  ; The folder goes last: its disappearance marks the end of the uninstall.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\bridge-node.exe"
  Delete "$INSTDIR\${CHECKER}"
  Delete "$INSTDIR\${NOTICES}"
  RMDir /r "$INSTDIR\sidecar"
  !insertmacro DUVOVU_UNINSTALL_SET_ASIDE
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
