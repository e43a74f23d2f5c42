; The Windows installer of Corvel, for makensis (NSIS 3): a per-user install, without elevation,
; into the user's Programs folder, with a shortcut in the Start menu, an uninstaller and an entry
; in the system's list of installed apps.
;
; The build (packaging/windows/CMakeLists.txt) passes DEFINES, a file that sets the product's
; values (PRODUCT_NAME, PRODUCT_IDENTIFIER, PUBLISHER, COPYRIGHT, VERSION, VERSION_QUAD,
; RUNTIME_DOWNLOAD_URL) and the files to install (PROGRAM and LOADER with their file names
; PROGRAM_NAME and LOADER_NAME, UPDATER with UPDATER_NAME, ICON) and to write (OUTFILE).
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

; Per user: $LOCALAPPDATA and $SMPROGRAMS are the current user's folders, in the installer and in
; the uninstaller.
Function .onInit
  SetShellVarContext current
  ; The registry as 64-bit programs see it; the machine's 32-bit view is named explicitly below.
  SetRegView 64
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
  SetOutPath "$INSTDIR"
  File "${PROGRAM}"
  ; The program loads the runtime's loader from its own folder only.
  File "${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_NAME}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM_NAME}"
  ; The updater (README "Updates"): beside the program, at every logon, and now unless silent.
  File "${UPDATER}"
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
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${PROGRAM_NAME}"
  Delete "$INSTDIR\${LOADER_NAME}"
  Delete "$INSTDIR\${UNINSTALLER_NAME}"
  ; The updater, what it keeps beside the install and its logon entry.
  Delete "$INSTDIR\${UPDATER_NAME}"
  Delete "$INSTDIR\${UPDATER_NAME}.old"
  Delete "$INSTDIR\corvel-update.state"
  Delete "$INSTDIR\corvel-update.log"
  Delete "$INSTDIR\corvel-update.log.old"
  RMDir /r "$INSTDIR\updates"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT_NAME} Update"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
