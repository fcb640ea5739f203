; The Windows installer, built on Linux with NSIS (make windows-installer). Per user: no
; administrator rights, installed under %LOCALAPPDATA%\Programs\Nimbrel, with a Start-menu
; entry and, if chosen, a start at login. The uninstaller leaves the clipboard history in
; place unless the user asks for it to go.
;   makensis -DVERSION=1.0.0 -DBUILD_DIR=build/windows -DOUTPUT=setup.exe nimbrel.nsi
; A release (tools/sign-windows-release.sh) takes the program's files, signed, from
; PROGRAM_DIR, and has the installer and its uninstaller signed by SIGN_COMMAND.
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
; Where Microsoft's installer of the WebView2 runtime records it ("pv": its version), per
; machine (as a 32-bit program's key) or per user.
!define RUNTIME_KEY "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

!ifndef PROGRAM_DIR
  !define PROGRAM_DIR "${BUILD_DIR}"
!endif
!ifdef SIGN_COMMAND
  !finalize '${SIGN_COMMAND} "%1"' = 0
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

Name "Nimbrel"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\Nimbrel"
BrandingText "Nimbrel ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Nimbrel"
VIAddVersionKey /LANG=0 "CompanyName" "Corvalent"
; The uninstaller is given the same (and checks its own bytes): the words fit both.
VIAddVersionKey /LANG=0 "FileDescription" "Installs and removes Nimbrel"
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
; English first: a user whose language is not here gets the first one.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Portuguese"

LangString SECTION_PROGRAM ${LANG_ENGLISH} "Nimbrel"
LangString SECTION_PROGRAM ${LANG_SIMPCHINESE} "Nimbrel"
LangString SECTION_PROGRAM ${LANG_GERMAN} "Nimbrel"
LangString SECTION_PROGRAM ${LANG_FRENCH} "Nimbrel"
LangString SECTION_PROGRAM ${LANG_SPANISH} "Nimbrel"
LangString SECTION_PROGRAM ${LANG_PORTUGUESE} "Nimbrel"
LangString SECTION_LOGIN ${LANG_ENGLISH} "Start at login"
LangString SECTION_LOGIN ${LANG_SIMPCHINESE} "登录时启动"
LangString SECTION_LOGIN ${LANG_GERMAN} "Bei der Anmeldung starten"
LangString SECTION_LOGIN ${LANG_FRENCH} "Lancer à l’ouverture de session"
LangString SECTION_LOGIN ${LANG_SPANISH} "Iniciar al iniciar sesión"
LangString SECTION_LOGIN ${LANG_PORTUGUESE} "Iniciar ao entrar na sessão"
LangString ASK_REMOVE_HISTORY ${LANG_ENGLISH} "Also delete the clipboard history and settings?"
LangString ASK_REMOVE_HISTORY ${LANG_SIMPCHINESE} "同时删除剪贴板历史和设置吗？"
LangString ASK_REMOVE_HISTORY ${LANG_GERMAN} "Auch den Zwischenablageverlauf und die Einstellungen löschen?"
LangString ASK_REMOVE_HISTORY ${LANG_FRENCH} "Supprimer aussi l’historique du presse-papiers et les réglages ?"
LangString ASK_REMOVE_HISTORY ${LANG_SPANISH} "¿Eliminar también el historial del portapapeles y los ajustes?"
LangString ASK_REMOVE_HISTORY ${LANG_PORTUGUESE} "Eliminar também o histórico da área de transferência e as definições?"
LangString RUNTIME_MISSING ${LANG_ENGLISH} "Nimbrel shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nInstall the Evergreen Runtime from Microsoft (${RUNTIME_PAGE}), then start Nimbrel.$\r$\n$\r$\nOpen that page now?"
LangString RUNTIME_MISSING ${LANG_SIMPCHINESE} "Nimbrel 用 Microsoft Edge WebView2 运行时显示窗口，这台电脑还没有安装它。$\r$\n$\r$\n请从 Microsoft 安装 Evergreen 运行时（${RUNTIME_PAGE}），然后启动 Nimbrel。$\r$\n$\r$\n现在打开这个网页吗？"
LangString RUNTIME_MISSING ${LANG_GERMAN} "Nimbrel zeigt sein Fenster mit der Microsoft Edge WebView2 Runtime, die auf diesem Computer nicht installiert ist.$\r$\n$\r$\nInstallieren Sie die Evergreen Runtime von Microsoft (${RUNTIME_PAGE}) und starten Sie dann Nimbrel.$\r$\n$\r$\nDiese Seite jetzt öffnen?"
LangString RUNTIME_MISSING ${LANG_FRENCH} "Nimbrel affiche sa fenêtre avec le runtime Microsoft Edge WebView2, qui n’est pas installé sur cet ordinateur.$\r$\n$\r$\nInstallez le runtime Evergreen de Microsoft (${RUNTIME_PAGE}), puis lancez Nimbrel.$\r$\n$\r$\nOuvrir cette page maintenant ?"
LangString RUNTIME_MISSING ${LANG_SPANISH} "Nimbrel muestra su ventana con Microsoft Edge WebView2 Runtime, que no está instalado en este equipo.$\r$\n$\r$\nInstale el Evergreen Runtime de Microsoft (${RUNTIME_PAGE}) y después inicie Nimbrel.$\r$\n$\r$\n¿Abrir esa página ahora?"
LangString RUNTIME_MISSING ${LANG_PORTUGUESE} "O Nimbrel mostra a sua janela com o Microsoft Edge WebView2 Runtime, que não está instalado neste computador.$\r$\n$\r$\nInstale o Evergreen Runtime da Microsoft (${RUNTIME_PAGE}) e depois inicie o Nimbrel.$\r$\n$\r$\nAbrir essa página agora?"

; A running Nimbrel holds its executable, and its web view's processes hold their data folder
; for a moment after it: it is asked to quit, and waited for until its file can be written
; (at most ten seconds).
!macro QUIT_RUNNING
  ${If} ${FileExists} "$INSTDIR\nimbrel.exe"
    ExecWait '"$INSTDIR\nimbrel.exe" quit'
    StrCpy $R9 0
    ${Do}
      ClearErrors
      FileOpen $R8 "$INSTDIR\nimbrel.exe" a
      ${IfNot} ${Errors}
        FileClose $R8
        ${Break}
      ${EndIf}
      IntOp $R9 $R9 + 1
      ${If} $R9 >= 40
        ${Break}
      ${EndIf}
      Sleep 250
    ${Loop}
  ${EndIf}
!macroend

Section "$(SECTION_PROGRAM)" program
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro QUIT_RUNNING
  File "${PROGRAM_DIR}\nimbrel.exe"
  File "${PROGRAM_DIR}\nimbrel.com"
  File "${PROGRAM_DIR}\WebView2Loader.dll"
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

; The window needs Microsoft's WebView2 runtime; where it is missing, the user hears what to
; install and where, and may open the page. Nothing is downloaded or run from here.
Section "-runtime"
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_KEY}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_KEY}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(RUNTIME_MISSING)" /SD IDNO IDNO +2
      ExecShell "open" "${RUNTIME_PAGE}"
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
  ; The web view's cache and the temporary folder are the program's own; the history is the
  ; user's.
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
  RMDir /r "$TEMP\${IDENTIFIER}"
  MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION "$(ASK_REMOVE_HISTORY)" /SD IDNO IDNO keep
    RMDir /r "$APPDATA\${IDENTIFIER}"
  keep:
SectionEnd
