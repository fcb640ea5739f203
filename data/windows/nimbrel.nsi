; The Windows installer, built on Linux with NSIS (make windows-installer). Per user: no
; administrator rights, installed under %LOCALAPPDATA%\Programs\Nimbrel, with a Start-menu
; entry and, if chosen, a start at login. The uninstaller leaves the clipboard history in
; place unless the user asks for it to go.
;   makensis -DVERSION=1.0.0 -DBUILD_DIR=build/windows -DOUTPUT=setup.exe nimbrel.nsi
; A silent install (/S) starts at login when given /LOGIN.
; A 64-bit installer for the 64-bit program: it runs where the program can.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define IDENTIFIER "com.corvalent.app"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Nimbrel"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\Nimbrel"
BrandingText "Nimbrel ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Nimbrel"
VIAddVersionKey /LANG=0 "CompanyName" "Corvalent"
VIAddVersionKey /LANG=0 "FileDescription" "Nimbrel installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Corvalent"

!define MUI_ICON "${BUILD_DIR}\generated\nimbrel.ico"
!define MUI_UNICON "${BUILD_DIR}\generated\nimbrel.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\nimbrel.exe"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString SECTION_PROGRAM ${LANG_SIMPCHINESE} "Nimbrel"
LangString SECTION_PROGRAM ${LANG_ENGLISH} "Nimbrel"
LangString SECTION_LOGIN ${LANG_SIMPCHINESE} "登录时启动"
LangString SECTION_LOGIN ${LANG_ENGLISH} "Start at login"
LangString ASK_REMOVE_HISTORY ${LANG_SIMPCHINESE} "同时删除剪贴板历史和设置吗？"
LangString ASK_REMOVE_HISTORY ${LANG_ENGLISH} "Also delete the clipboard history and settings?"

; A running Nimbrel holds its executable: it is asked to quit first, and given a moment.
!macro QUIT_RUNNING
  ${If} ${FileExists} "$INSTDIR\nimbrel.exe"
    ExecWait '"$INSTDIR\nimbrel.exe" quit'
    Sleep 500
  ${EndIf}
!macroend

Section "$(SECTION_PROGRAM)" program
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro QUIT_RUNNING
  File "${BUILD_DIR}\nimbrel.exe"
  File "${BUILD_DIR}\nimbrel.com"
  File "${BUILD_DIR}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Nimbrel.lnk" "$INSTDIR\nimbrel.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Nimbrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Corvalent"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nimbrel.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(SECTION_LOGIN)" login
  WriteRegStr HKCU "${RUN_KEY}" "Nimbrel" '"$INSTDIR\nimbrel.exe" --hidden'
SectionEnd

Function .onInit
  ${GetOptions} $CMDLINE "/LOGIN" $0
  ${IfNot} ${Errors}
    SectionSetFlags ${login} ${SF_SELECTED}
  ${EndIf}
  ; A start at login chosen before (here or in the program's settings) stays chosen.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Nimbrel"
  ${If} $0 != ""
    SectionSetFlags ${login} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; An install without the login section takes a start at login away that an earlier one made.
Section "-login off"
  ${IfNot} ${SectionIsSelected} ${login}
    DeleteRegValue HKCU "${RUN_KEY}" "Nimbrel"
  ${EndIf}
SectionEnd

Section "Uninstall"
  !insertmacro QUIT_RUNNING
  Delete "$INSTDIR\nimbrel.exe"
  Delete "$INSTDIR\nimbrel.com"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; What an update leaves beside the program.
  Delete "$INSTDIR\nimbrel_update.tmp.exe"
  Delete "$INSTDIR\nimbrel_old.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Nimbrel.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "Nimbrel"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The web view's cache is the program's own; the history is the user's.
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
  MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION "$(ASK_REMOVE_HISTORY)" /SD IDNO IDNO keep
    RMDir /r "$APPDATA\${IDENTIFIER}"
  keep:
SectionEnd
