; The Windows installer of Corvel, for makensis (NSIS 3): a per-user install, without elevation,
; into the user's Programs folder, with a shortcut in the Start menu, an uninstaller and an entry
; in the system's list of installed apps. A per-machine install (the MSI, corvel.wxs) lives in
; other folders and registry keys: the two do not touch each other.
;
; Switches: /S installs silently; /D=FOLDER installs into FOLDER instead of the folder of an
; earlier install or the user's Programs folder (the last switch, the folder unquoted even with
; spaces). The uninstaller takes /S as well.
;
; An install over an earlier version replaces it in place (the same folder and Apps entry); over a
; newer version it stops with exit code 1638 and changes nothing. While the program runs from the
; install folder, the installer and the uninstaller ask to close it (a silent one waits for it for
; up to two minutes, then stops with exit code 2).
;
; make_artefacts.py passes DEFINES, a file that sets the product's values (PRODUCT_NAME,
; PRODUCT_IDENTIFIER, PUBLISHER, COPYRIGHT, VERSION, VERSION_QUAD, RUNTIME_DOWNLOAD_URL), the
; folder of the files to install (PAYLOAD, see InstalledFiles) with the names PROGRAM_NAME,
; LOADER_NAME and UPDATER_NAME, ICON and the file to write (OUTFILE); with a signing certificate also
; SIGN_COMMAND, which signs the file %1 in place.
;
; The program runs on the WebView2 runtime that is installed on the machine and updated on its
; own. The installer neither carries nor downloads it: when none is registered, it says where to
; get it.

Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "${DEFINES}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

; Signed: the uninstaller before it is packed into the installer, and the installer once written.
!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND}' = 0
  !finalize '${SIGN_COMMAND}' = 0
!endif

; The files that the installer puts into $INSTDIR, all from PAYLOAD, and that the uninstaller
; removes: a new file is one more line here.
!macro InstalledFiles DO
  !insertmacro ${DO} "${PROGRAM_NAME}"
  ; The program loads the runtime's loader from its own folder only.
  !insertmacro ${DO} "${LOADER_NAME}"
  !insertmacro ${DO} "${UPDATER_NAME}"
!macroend
!macro InstallFile NAME
  File "${PAYLOAD}/${NAME}"
!macroend
!macro RemoveFile NAME
  Delete "$INSTDIR\${NAME}"
!macroend

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_IDENTIFIER}"
!define UNINSTALLER_NAME "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Where the runtime's installers register the installed version ("pv"), per machine (both
; registry views) or per user.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An install over an earlier one goes into its folder.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_NAME}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"

; Sets $0 to 1 when a version of the runtime is registered at KEY of ROOT, and leaves it alone
; otherwise. An empty version or 0.0.0.0 is what a removed runtime leaves behind.
!macro RuntimeRegisteredAt ROOT KEY
  ReadRegStr $1 ${ROOT} "${KEY}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
!macroend

; Waits until the program in $INSTDIR no longer runs: a running program cannot be replaced or
; removed. Asks the user to close it, or, silent, waits for it to end for up to two minutes.
; Stops the installer or uninstaller if the program goes on running.
!macro WaitForTheProgram UN
Function ${UN}WaitForTheProgram
  StrCpy $R1 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM_NAME}"
      Return
    ${EndIf}
    ; Windows keeps a running program's file from being opened for writing.
    ClearErrors
    FileOpen $R0 "$INSTDIR\${PROGRAM_NAME}" a
    ${IfNot} ${Errors}
      FileClose $R0
      Return
    ${EndIf}
    ${If} ${Silent}
      IntOp $R1 $R1 + 1
      ${If} $R1 > 240
        SetErrorLevel 2
        Quit
      ${EndIf}
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT_NAME} is running. Close it, then choose Retry to go on." IDRETRY +3
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForTheProgram ""
!insertmacro WaitForTheProgram "un."

; Gives the shortcut the program's Application User Model ID, the one the program gives itself, so
; that Windows puts the program's windows, its pins and its notifications under the shortcut.
; Sets $0 to 0 when the shortcut took it.
Function SetShortcutAppUserModelId
  StrCpy $0 1
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
  ${If} $1 P<> 0
    ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
    ${If} $2 P<> 0
      ${IPersistFile::Load} $2 '("${SHORTCUT}",${STGM_READWRITE})'
      ${IUnknown::QueryInterface} $1 '("${IID_IPropertyStore}",.r3)'
      ${If} $3 P<> 0
        System::Call '*(&w${NSIS_MAX_STRLEN} "${PRODUCT_IDENTIFIER}")p.r4'
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r5'
        System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,&i8 $4)p.r6'
        ${IPropertyStore::SetValue} $3 '($5,$6).r7'
        ${If} $7 = 0
          ${IPropertyStore::Commit} $3 ".r7"
          ${If} $7 = 0
            ${IPersistFile::Save} $2 '("${SHORTCUT}",1).r7'
            ${If} $7 = 0
              StrCpy $0 0
            ${EndIf}
          ${EndIf}
        ${EndIf}
        System::Free $6
        System::Free $5
        System::Free $4
        ${IUnknown::Release} $3 ""
      ${EndIf}
      ${IUnknown::Release} $2 ""
    ${EndIf}
    ${IUnknown::Release} $1 ""
  ${EndIf}
FunctionEnd

; Per user: $LOCALAPPDATA and $SMPROGRAMS are the current user's folders, in the installer and in
; the uninstaller.
Function .onInit
  SetShellVarContext current
  ; The registry as 64-bit programs see it; the machine's 32-bit view is named explicitly below.
  SetRegView 64
  ; An older version over a newer one changes nothing. The same version again repairs.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "${VERSION}" $0 $1
    ${If} $1 == 2
      MessageBox MB_OK|MB_ICONSTOP \
        "${PRODUCT_NAME} $0 is installed, which is newer than this version (${VERSION}). \
        To go back to ${VERSION}, uninstall ${PRODUCT_NAME} first." /SD IDOK
      ; ERROR_PRODUCT_VERSION, as Windows Installer says it.
      SetErrorLevel 1638
      Quit
    ${EndIf}
  ${EndIf}
  StrCpy $0 0
  !insertmacro RuntimeRegisteredAt HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}"
  !insertmacro RuntimeRegisteredAt HKLM "SOFTWARE\${RUNTIME_CLIENT}"
  !insertmacro RuntimeRegisteredAt HKCU "Software\${RUNTIME_CLIENT}"
  ${If} $0 == 0
    ; A silent install goes on without asking.
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "Could not find the WebView2 Runtime, which ${PRODUCT_NAME} needs to run.$\n$\n\
      ${PRODUCT_NAME} can be installed now and starts once the runtime is installed. \
      Download the runtime from$\n${RUNTIME_DOWNLOAD_URL}$\n$\nOpen this page now?" \
      /SD IDNO IDNO installing
    ExecShell "open" "${RUNTIME_DOWNLOAD_URL}"
    installing:
  ${EndIf}
FunctionEnd

Section
  Call WaitForTheProgram
  SetOutPath "$INSTDIR"
  !insertmacro InstalledFiles InstallFile
  WriteUninstaller "$INSTDIR\${UNINSTALLER_NAME}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM_NAME}"
  Call SetShortcutAppUserModelId
  ${If} $0 != 0
    DetailPrint "The shortcut has no Application User Model ID: Windows may show ${PRODUCT_NAME} apart from it."
  ${EndIf}
  ; The updater (README "Updates"): beside the program, at every logon, and now unless silent.
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT_NAME} Update" '"$INSTDIR\${UPDATER_NAME}"'
  ${IfNot} ${Silent}
    Exec '"$INSTDIR\${UPDATER_NAME}"'
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_NAME}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_NAME}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What the installed files take, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Removes what the installer put in place, and nothing else: the program's profile folder (its
; browsing data) stays.
Section "Uninstall"
  Call un.WaitForTheProgram
  Delete "${SHORTCUT}"
  !insertmacro InstalledFiles RemoveFile
  Delete "$INSTDIR\${UNINSTALLER_NAME}"
  ; What the updater keeps beside the install, and its logon entry.
  Delete "$INSTDIR\${UPDATER_NAME}.old"
  Delete "$INSTDIR\corvel-update.state"
  Delete "$INSTDIR\corvel-update.log"
  Delete "$INSTDIR\corvel-update.log.old"
  RMDir /r "$INSTDIR\updates"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT_NAME} Update"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
