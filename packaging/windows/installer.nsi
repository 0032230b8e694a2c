; The Windows installer: a per-user install (no administrator rights) of the
; program folder laid out by the Windows build, with a Start-menu entry, an
; entry in the system's list of programs, an optional desktop shortcut and an
; optional place in Explorer's "Open with" for PDF files and images.
; Built by make-installer.sh, which defines:
;   VERSION    the program's version, read from the program's own resources
;   VERSION4   the same as four numbers, for the installer's version resource
;   SOURCE     the program folder to install
;   OUTFILE    the installer to write
;   ICON       the program's icon
;   SIZE_KB    the size of the program folder, in KiB
;   LAYOUT     a file defining ZIMBREL_REMOVE_PROGRAM: what the program
;              folder holds at its top, removed by name on uninstall
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include "${LAYOUT}"

!define PRODUCT "Zimbrel PDF OCR"
!define PUBLISHER "Zimbrel PDF OCR maintainers"
!define APP_EXE "zimbrel-ocr.exe"
!define UNINSTALLER "desinstaller.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZimbrelOCR"
!define PROGID "ZimbrelOCR.Document"
!define APP_KEY "Software\Classes\Applications\${APP_EXE}"
!define SHORTCUT "${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\ZimbrelOCR"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} - installation"
VIAddVersionKey /LANG=0 "LegalCopyright" "© 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
; The language chosen at the first install is the uninstaller's too.
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "${UNINST_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!define MUI_LANGDLL_ALLLANGUAGES

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(KeptOnUninstall)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is none of these.
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Arabic"
!insertmacro MUI_LANGUAGE "English"

LangString DesktopShortcut ${LANG_FRENCH} "Raccourci sur le bureau"
LangString DesktopShortcut ${LANG_ARABIC} "اختصار على سطح المكتب"
LangString DesktopShortcut ${LANG_ENGLISH} "Desktop shortcut"
LangString OpenWith ${LANG_FRENCH} "Proposer dans « Ouvrir avec » pour les PDF et les images"
LangString OpenWith ${LANG_ARABIC} "إظهاره في «فتح باستخدام» لملفات PDF والصور"
LangString OpenWith ${LANG_ENGLISH} "Offer it in “Open with” for PDF files and images"
LangString KeptOnUninstall ${LANG_FRENCH} "Vos résultats (PDF, Word, texte) et vos données (travaux, réglages) sont conservés : seuls le programme et ses outils sont retirés."
LangString KeptOnUninstall ${LANG_ARABIC} "تُحفظ نتائجك (PDF و Word والنص) وبياناتك (المهام والإعدادات): لا يُزال إلا البرنامج وأدواته."
LangString KeptOnUninstall ${LANG_ENGLISH} "Your results (PDF, Word, text) and your data (jobs, settings) are kept: only the program and its tools are removed."
LangString DocumentType ${LANG_FRENCH} "Document à reconnaître"
LangString DocumentType ${LANG_ARABIC} "مستند للتعرف الضوئي"
LangString DocumentType ${LANG_ENGLISH} "Document to recognise"

; The documents the program reads; the program's own list of kinds.
!macro ZIMBREL_FOR_EACH_TYPE MACRO
  !insertmacro ${MACRO} ".pdf"
  !insertmacro ${MACRO} ".png"
  !insertmacro ${MACRO} ".jpg"
  !insertmacro ${MACRO} ".jpeg"
  !insertmacro ${MACRO} ".tif"
  !insertmacro ${MACRO} ".tiff"
  !insertmacro ${MACRO} ".bmp"
  !insertmacro ${MACRO} ".webp"
  !insertmacro ${MACRO} ".gif"
!macroend

; Only the "Open with" lists: the user's default program for a type is
; never changed.
!macro ZIMBREL_OFFER_TYPE EXT
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" "${EXT}" ""
  WriteRegNone HKCU "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
!macroend

; Takes our entry out of the type's list; the list, and the type's key,
; go only when nothing else is left in them.
!macro ZIMBREL_WITHDRAW_TYPE EXT
  DeleteRegValue HKCU "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "Software\Classes\${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "Software\Classes\${EXT}"
!macroend

Section "-${PRODUCT}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; A new install or a repair: what the folder held at its top is removed
  ; first, so that no file of an older runtime stays behind.
  !insertmacro ZIMBREL_REMOVE_PROGRAM
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  WriteRegStr HKCU "${UNINST_KEY}" "InstallerLanguage" "$LANGUAGE"
SectionEnd

Section /o "$(DesktopShortcut)" SecDesktop
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0
SectionEnd

Section "$(OpenWith)" SecOpenWith
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${APP_KEY}\DefaultIcon" "" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "$(DocumentType)"
  WriteRegStr HKCU "Software\Classes\${PROGID}" "FriendlyTypeName" "$(DocumentType)"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
  !insertmacro ZIMBREL_FOR_EACH_TYPE ZIMBREL_OFFER_TYPE
  ; SHCNE_ASSOCCHANGED: Explorer reads the lists again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; A repair of an install without the "Open with" entries must not leave
; the old ones pointing at nothing: they are rewritten or taken out.
Section "-withdraw unchosen" SecWithdraw
  ${IfNot} ${SectionIsSelected} ${SecOpenWith}
    Call WithdrawOpenWith
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecDesktop}
    Delete "$DESKTOP\${SHORTCUT}"
  ${EndIf}
SectionEnd

!macro ZIMBREL_WITHDRAW_OPEN_WITH
  !insertmacro ZIMBREL_FOR_EACH_TYPE ZIMBREL_WITHDRAW_TYPE
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Function WithdrawOpenWith
  !insertmacro ZIMBREL_WITHDRAW_OPEN_WITH
FunctionEnd

; Over an install, the choices start as that install made them. Then
; /DESKTOP adds the desktop shortcut, /NOOPENWITH leaves "Open with" out
; (for silent installs); /S and /D= are the installer's own.
Function .onInit
  SetShellVarContext current
  !insertmacro MUI_LANGDLL_DISPLAY
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${If} ${FileExists} "$DESKTOP\${SHORTCUT}"
      !insertmacro SelectSection ${SecDesktop}
    ${EndIf}
    ReadRegStr $1 HKCU "${APP_KEY}" "FriendlyAppName"
    ${If} $1 == ""
      !insertmacro UnselectSection ${SecOpenWith}
    ${EndIf}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/NOOPENWITH" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecOpenWith}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Uninstall"
  DetailPrint "$(KeptOnUninstall)"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  !insertmacro ZIMBREL_WITHDRAW_OPEN_WITH
  ; The program's own start-with-Windows entry would start nothing now.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "ZimbrelOCR"
  DeleteRegKey HKCU "${UNINST_KEY}"
  !insertmacro ZIMBREL_REMOVE_PROGRAM
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: anything the user put there stays.
  RMDir "$INSTDIR"
SectionEnd
