; The Start-menu shortcut carries the application identity the program gives
; itself (SetCurrentProcessExplicitAppUserModelID in the host), so the taskbar
; groups the running window with the shortcut it was started from.
;
; !insertmacro DUVOVU_SHORTCUT_IDENTITY "<path of an existing .lnk>" "<identity>"
;
; Done with the System plugin through the shell link's IPropertyStore
; (PKEY_AppUserModel_ID); a shell without that interface leaves the shortcut
; as it is.

!include "LogicLib.nsh"
!include "Win\COM.nsh"
!include "Win\Propkey.nsh"

!define /ifndef STGM_READWRITE 2

!macro DUVOVU_SHORTCUT_IDENTITY LINK IDENTITY
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Load} $1 '("${LINK}",${STGM_READWRITE}).r2'
      ${If} $2 = 0
        ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
        ${If} $2 P<> 0
          System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
          System::Call '*(&w${NSIS_MAX_STRLEN} "${IDENTITY}")p.r4'
          System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,p r4)p.r5'
          ${IPropertyStore::SetValue} $2 '($3,$5)'
          ${IPropertyStore::Commit} $2 ""
          System::Free $5
          System::Free $4
          System::Free $3
          ${IUnknown::Release} $2 ""
          ${IPersistFile::Save} $1 '("${LINK}",1)'
        ${EndIf}
      ${EndIf}
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend
