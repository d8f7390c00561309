; Pelquin's Windows installer. scripts/windows_installer.sh builds it:
;
;   makensis /INPUTCHARSET UTF8 -DARCH=x64|x86 -DSOURCE=<built folder>
;            -DVERSION=3.3.4 -DOUTFILE=<setup.exe> pelquin.nsi
;
; A per-machine installation into Program Files (the 64-bit one for x64),
; for all users: the files (stop.bat among them), a Start-menu entry, an
; entry in Add/Remove Programs, and Pelquin starting with every user's
; session (the machine's Run value). For the user who runs it pelquin-cert
; makes HTTPS trusted. The uninstaller
; undoes all of that and leaves the user's data folder (%APPDATA%\Morvenca,
; config.ini and the certificates' folder) alone.
;
; Only the files a real installation carries are taken from the built
; folder, by name: the stand-in device libraries, pelquin-sim and the
; stand-in face program stay out; the maker's libraries go beside
; Pelquin.exe.
;
; Switches (besides NSIS's own /S for silent and /D= for the folder):
;   /NOCERT  leave HTTPS trust alone (pelquin-cert install not run), for
;            unattended installations: Windows asks the user to confirm the
;            authority in a dialog that a silent installation would wait on.
;            The user runs pelquin-cert install later.

!macro Required name
  !ifndef ${name}
    !error "define ${name} (-D${name}=...): ARCH, SOURCE, VERSION and OUTFILE are needed"
  !endif
!macroend
!insertmacro Required ARCH
!insertmacro Required SOURCE
!insertmacro Required VERSION
!insertmacro Required OUTFILE

!if "${ARCH}" == "x64"
  ; A 64-bit installer: it sees the 64-bit Program Files and registry.
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
  !define REG_VIEW 64
  !define OTHER_VIEW 32
  !define OTHER_ARCH "x86"
!else if "${ARCH}" == "x86"
  ; On a 64-bit Windows: Program Files (x86) and the 32-bit registry view.
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES32"
  !define REG_VIEW 32
  !define OTHER_VIEW 64
  !define OTHER_ARCH "x64"
!else
  !error "ARCH must be x64 or x86"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelquin"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Pelquin"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\Pelquin"
; Program Files, the machine's Start menu and Add/Remove Programs.
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Pelquin"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Pelquin ${ARCH} setup"
VIAddVersionKey /LANG=0 "CompanyName" "The Pelquin developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "2026 The Pelquin developers"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define MUI_ICON "${SOURCE}\main.ico"
!define MUI_UNICON "${SOURCE}\main.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartNow)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartPelquin

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the default; a Chinese Windows gets the second.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString StartNow ${LANG_ENGLISH} "Start Pelquin"
LangString StartNow ${LANG_SIMPCHINESE} "启动 Pelquin"
LangString Running ${LANG_ENGLISH} "Pelquin is running. Quit it (退出 in its tray menu, or Task Manager), then choose Retry."
LangString Running ${LANG_SIMPCHINESE} "Pelquin 正在运行。请先退出它（托盘菜单中的“退出”，或任务管理器），然后点击“重试”。"
LangString OtherBuild ${LANG_ENGLISH} "The ${OTHER_ARCH} build of Pelquin is installed. Remove it first (Apps, or Add/Remove Programs), then run this installer again."
LangString OtherBuild ${LANG_SIMPCHINESE} "已安装 ${OTHER_ARCH} 版本的 Pelquin。请先卸载它（应用，或“添加/删除程序”），再运行本安装程序。"
LangString CertFailed ${LANG_ENGLISH} "Pelquin is installed, but its HTTPS is not trusted yet (pelquin-cert install ended with $0). Run $\"$INSTDIR\pelquin-cert.exe$\" install later."
LangString CertFailed ${LANG_SIMPCHINESE} "Pelquin 已安装，但其 HTTPS 尚未受信任（pelquin-cert install 返回 $0）。请稍后运行 $\"$INSTDIR\pelquin-cert.exe$\" install。"
LangString CertSkipped ${LANG_ENGLISH} "/NOCERT: HTTPS trust left alone; pelquin-cert install was not run."
LangString CertSkipped ${LANG_SIMPCHINESE} "/NOCERT：未运行 pelquin-cert install，HTTPS 信任未设置。"

; Waits while Pelquin.exe in $INSTDIR is running: Windows keeps a running
; program's file from being written, so a replaced or deleted file would be
; left half done. Silent: gives up at once with exit code 3.
!macro WaitWhileRunning un
  Function ${un}WaitWhileRunning
    ${Do}
      ${IfNot} ${FileExists} "$INSTDIR\Pelquin.exe"
        Return
      ${EndIf}
      ClearErrors
      FileOpen $0 "$INSTDIR\Pelquin.exe" a
      ${IfNot} ${Errors}
        FileClose $0
        Return
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 3
      Quit
      retry:
    ${Loop}
  FunctionEnd
!macroend
!insertmacro WaitWhileRunning ""
!insertmacro WaitWhileRunning "un."

Function .onInit
  SetRegView ${REG_VIEW}
  ; Both builds share the Start-menu entry and the Run value: removing one
  ; later would take them from the other. One at a time.
  !if "${ARCH}" == "x64"
    StrCpy $1 "1"
  !else
    StrCpy $1 ""
    ${If} ${RunningX64}
      StrCpy $1 "1"
    ${EndIf}
  !endif
  ${If} $1 == "1"
    SetRegView ${OTHER_VIEW}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "UninstallString"
    SetRegView ${REG_VIEW}
    ${If} $0 != ""
      MessageBox MB_OK|MB_ICONSTOP "$(OtherBuild)" /SD IDOK
      SetErrorLevel 4
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Pelquin" SecMain
  SectionIn RO
  Call WaitWhileRunning

  ; An earlier version's front end and assets go entirely: a file it had and
  ; this one has not must not be served.
  RMDir /r "$INSTDIR\asset"
  RMDir /r "$INSTDIR\vue"

  SetOutPath "$INSTDIR"
  File "${SOURCE}\Pelquin.exe"
  File "${SOURCE}\pelquin-cert.exe"
  File "${SOURCE}\main.ico"
  File "${SOURCE}\stop.bat"
  File /r "${SOURCE}\asset"
  SetOutPath "$INSTDIR\vue\PelquinFrontEnd"
  File /r "${SOURCE}\vue\PelquinFrontEnd\dist"

  ; The service writes its crash log into logs\ under its working folder,
  ; which Program Files does not let users write: a folder they may.
  ; Failing that (an unusual file system), the service runs without one.
  CreateDirectory "$INSTDIR\logs"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\logs" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The service finds main.ico, asset\ and vue\ in its working folder: the
  ; shortcut's "Start in" ($OUTDIR, set just above) is the installation.
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\Pelquin.lnk" "$INSTDIR\Pelquin.exe" "" "$INSTDIR\main.ico" 0
  SetShellVarContext current

  ; Start with every user's session, as the installation is every user's
  ; (the single-instance rule keeps it to one on a shared machine). Windows
  ; starts Run entries in its own folder (system32), not in the
  ; installation: the service makes its executable's folder its working
  ; folder when started there. An earlier version's value in the
  ; installing user's own hive goes.
  WriteRegStr HKLM "${RUN_KEY}" "Pelquin" '"$INSTDIR\Pelquin.exe"'
  DeleteRegValue HKCU "${RUN_KEY}" "Pelquin"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pelquin"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Pelquin developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\main.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; HTTPS trusted for this user: the authority, server.crt and server.key in
; %APPDATA%\Morvenca and the authority in the user's Root store (Windows
; asks the user to confirm it). A failure leaves the installation as it is
; and says how to do it later.
Section "-Trusted HTTPS" SecCert
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NOCERT" $R1
  ${IfNot} ${Errors}
    DetailPrint "$(CertSkipped)"
    Return
  ${EndIf}
  nsExec::ExecToLog '"$INSTDIR\pelquin-cert.exe" install'
  Pop $0
  ${If} $0 != "0"
    DetailPrint "$(CertFailed)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(CertFailed)" /SD IDOK
  ${EndIf}
SectionEnd

; "Start Pelquin" on the finish page (never in a silent installation).
; Through the shortcut, for its "Start in", and through Explorer, so that
; Pelquin runs as the user and not with the installer's elevated rights.
Function StartPelquin
  SetShellVarContext all
  Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\Pelquin.lnk"'
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetRegView ${REG_VIEW}
FunctionEnd

Section "Uninstall"
  Call un.WaitWhileRunning

  ; Out of this user's Root store first, while pelquin-cert is still here.
  ; It deletes the authority and the server certificate it made; config.ini
  ; and the rest of the data folder stay.
  ${If} ${FileExists} "$INSTDIR\pelquin-cert.exe"
    nsExec::ExecToLog '"$INSTDIR\pelquin-cert.exe" uninstall'
    Pop $0
    ${If} $0 != "0"
      DetailPrint "pelquin-cert uninstall ended with $0"
    ${EndIf}
  ${EndIf}

  DeleteRegValue HKLM "${RUN_KEY}" "Pelquin"
  DeleteRegValue HKCU "${RUN_KEY}" "Pelquin"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Pelquin.lnk"
  SetShellVarContext current

  Delete "$INSTDIR\Pelquin.exe"
  Delete "$INSTDIR\pelquin-cert.exe"
  Delete "$INSTDIR\main.ico"
  Delete "$INSTDIR\stop.bat"
  RMDir /r "$INSTDIR\asset"
  RMDir /r "$INSTDIR\vue"
  RMDir /r "$INSTDIR\logs"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the maker's libraries, put beside Pelquin.exe by hand,
  ; are not ours to delete.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
