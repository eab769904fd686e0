; Replacing the installed files while programs of the old version may still
; run: a browser's relay keeps corvanta-duvovu.exe and bridge-node.exe busy
; after the host has quit. Windows lets a running program be renamed but not
; overwritten or deleted. So every new file is first written beside the old
; one (<name>.new); then each old one is renamed aside (<name>.replaced-<n>)
; and the new one takes its name. What is still running stays aside, and the
; host removes it at a later start. Each rename gets a few tries (a file
; held open for a moment refuses it). When any step fails, the swaps made so
; far are undone, the old version stays whole, and setup ends with an error.

!ifndef DUVOVU_REPLACE_FILES_NSH
!define DUVOVU_REPLACE_FILES_NSH

Var AsideProgram
Var AsideRuntime
Var AsideChecker
Var AsideScripts

; The functions below say how they went in $R3: "" when done, "failed" when not.

; Renames $R7 to $R8, up to 5 tries 200 ms apart: Windows refuses to rename a
; file, or a folder with a file in it, while another process has it open, and
; the virus scanner or the search indexer opens freshly written files for a
; moment. The error flag is set when the last try failed too.
Function RenameRetrying
  StrCpy $R9 1
  ${Do}
    ClearErrors
    Rename "$R7" "$R8"
    ; (Testing the error flag clears it.)
    ${IfNot} ${Errors}
      Return
    ${EndIf}
    ${If} $R9 >= 5
      SetErrors
      Return
    ${EndIf}
    IntOp $R9 $R9 + 1
    Sleep 200
  ${Loop}
FunctionEnd

; $R0: an installed path. Renames it to the first free "$R0.replaced-<n>",
; which goes to $R2 ("" when there was nothing there).
Function MoveAside
  StrCpy $R2 ""
  StrCpy $R3 ""
  ${IfNot} ${FileExists} "$R0"
    Return
  ${EndIf}
  StrCpy $R1 1
  ${While} ${FileExists} "$R0.replaced-$R1"
    IntOp $R1 $R1 + 1
  ${EndWhile}
  StrCpy $R7 "$R0"
  StrCpy $R8 "$R0.replaced-$R1"
  Call RenameRetrying
  ${If} ${Errors}
    StrCpy $R3 "failed"
  ${Else}
    StrCpy $R2 "$R0.replaced-$R1"
  ${EndIf}
FunctionEnd

; $R0: an installed path with its new version beside it as "$R0.new". The old
; one goes aside ($R2), the new one takes its place. On failure the old one
; is back.
Function SwapIn
  Call MoveAside
  ${If} $R3 != ""
    Return
  ${EndIf}
  StrCpy $R7 "$R0.new"
  StrCpy $R8 "$R0"
  Call RenameRetrying
  ${If} ${Errors}
    ${If} $R2 != ""
      StrCpy $R7 "$R2"
      Call RenameRetrying
    ${EndIf}
    StrCpy $R3 "failed"
  ${EndIf}
FunctionEnd

; $R0: a path swapped in, $R2: where its old version went. Undoes the swap.
Function SwapBack
  RMDir /r "$R0"
  Delete "$R0"
  ${If} $R2 != ""
    StrCpy $R7 "$R2"
    StrCpy $R8 "$R0"
    Call RenameRetrying
  ${EndIf}
FunctionEnd

; $R2: an old version set aside. Removed unless something still runs it.
Function RemoveAside
  ${If} $R2 != ""
    RMDir /r "$R2"
    Delete "$R2"
  ${EndIf}
FunctionEnd

Function RemoveNewFiles
  Delete "$INSTDIR\${EXE}.new"
  Delete "$INSTDIR\bridge-node.exe.new"
  Delete "$INSTDIR\${CHECKER}.new"
  RMDir /r "$INSTDIR\sidecar.new"
FunctionEnd

; Writes the new files and swaps them in; $R3 "failed", and nothing changed,
; when that cannot be done whole.
!macro DUVOVU_REPLACE_FILES
  ; What an interrupted setup left.
  Call RemoveNewFiles
  StrCpy $R3 ""
  SetOverwrite on
  ; A file that cannot be written ends setup; never skipped, silent or not.
  AllowSkipFiles off
  ClearErrors
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}.new" "${LAYOUT}\${EXE}"
  File "/oname=bridge-node.exe.new" "${LAYOUT}\bridge-node.exe"
  File "/oname=${CHECKER}.new" "${LAYOUT}\${CHECKER}"
  SetOutPath "$INSTDIR\sidecar.new"
  File /r "${LAYOUT}\sidecar\*.*"
  ; Setup's working folder could not be renamed: out of sidecar.new.
  SetOutPath "$INSTDIR"
  ${If} ${Errors}
    StrCpy $R3 "failed"
  ${Else}
    StrCpy $R0 "$INSTDIR\${EXE}"
    Call SwapIn
    StrCpy $AsideProgram $R2
  ${EndIf}
  ${If} $R3 == ""
    StrCpy $R0 "$INSTDIR\bridge-node.exe"
    Call SwapIn
    StrCpy $AsideRuntime $R2
    ${If} $R3 != ""
      StrCpy $R0 "$INSTDIR\${EXE}"
      StrCpy $R2 $AsideProgram
      Call SwapBack
    ${EndIf}
  ${EndIf}
  ${If} $R3 == ""
    StrCpy $R0 "$INSTDIR\${CHECKER}"
    Call SwapIn
    StrCpy $AsideChecker $R2
    ${If} $R3 != ""
      StrCpy $R0 "$INSTDIR\bridge-node.exe"
      StrCpy $R2 $AsideRuntime
      Call SwapBack
      StrCpy $R0 "$INSTDIR\${EXE}"
      StrCpy $R2 $AsideProgram
      Call SwapBack
    ${EndIf}
  ${EndIf}
  ${If} $R3 == ""
    StrCpy $R0 "$INSTDIR\sidecar"
    Call SwapIn
    StrCpy $AsideScripts $R2
    ${If} $R3 != ""
      StrCpy $R0 "$INSTDIR\${CHECKER}"
      StrCpy $R2 $AsideChecker
      Call SwapBack
      StrCpy $R0 "$INSTDIR\bridge-node.exe"
      StrCpy $R2 $AsideRuntime
      Call SwapBack
      StrCpy $R0 "$INSTDIR\${EXE}"
      StrCpy $R2 $AsideProgram
      Call SwapBack
    ${EndIf}
  ${EndIf}
  ${If} $R3 != ""
    StrCpy $R4 $R3
    Call RemoveNewFiles
    StrCpy $R3 $R4
  ${EndIf}
!macroend

; Removes the old versions set aside that nothing runs any more.
!macro DUVOVU_REMOVE_SET_ASIDE
  StrCpy $R2 $AsideProgram
  Call RemoveAside
  StrCpy $R2 $AsideRuntime
  Call RemoveAside
  StrCpy $R2 $AsideChecker
  Call RemoveAside
  StrCpy $R2 $AsideScripts
  Call RemoveAside
!macroend

; For the uninstaller: everything set aside by earlier updates.
!macro DUVOVU_UNINSTALL_SET_ASIDE
  Delete "$INSTDIR\${EXE}.replaced-*"
  Delete "$INSTDIR\bridge-node.exe.replaced-*"
  Delete "$INSTDIR\${CHECKER}.replaced-*"
  FindFirst $R0 $R1 "$INSTDIR\sidecar.replaced-*"
  ${DoWhile} $R1 != ""
    RMDir /r "$INSTDIR\$R1"
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
!macroend

!endif
