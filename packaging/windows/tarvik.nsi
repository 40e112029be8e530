; The Windows installer: per user, no administrator rights. Built by cmake/TarvikWindowsInstaller.cmake,
; which passes VERSION, OUTFILE, ICON, and the generated lists of program files to install and remove.
; The programs are 64-bit only, and so is the installer (Wine here runs 64-bit programs only, too).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvik"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The panel's own folders (its application identifier), left in place unless the user asks.
!define DATA_FOLDER "app.tarvik.local"

Name "Tarvik"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tarvik"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Tarvik"
VIAddVersionKey /LANG=0 "FileDescription" "Tarvik installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Tarvik developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarvik_desktop.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

LangString ProgramSection ${LANG_RUSSIAN} "Программа"
LangString ProgramSection ${LANG_ENGLISH} "Program"
LangString DataSection ${LANG_RUSSIAN} "Чаты и настройки"
LangString DataSection ${LANG_ENGLISH} "Chats and settings"

Section "Tarvik"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    !include "${INSTALL_LIST}"
    File "/oname=tarvik.ico" "${ICON}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Tarvik.lnk" "$INSTDIR\tarvik_desktop.exe" "" "$INSTDIR\tarvik.ico" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tarvik"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tarvik"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvik.ico"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "!un.$(ProgramSection)" UninstallProgram
    SectionIn RO
    SetShellVarContext current
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\tarvik.ico"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Tarvik.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; An autostart entry would start a program that is gone.
    DeleteRegValue HKCU "${RUN_KEY}" "Tarvik"
    DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "Tarvik"
SectionEnd

Section /o "un.$(DataSection)" UninstallData
    SetShellVarContext current
    RMDir /r "$APPDATA\${DATA_FOLDER}"
    RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}"
SectionEnd

; A silent uninstall keeps the chats and settings unless /REMOVEDATA is given.
Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEDATA" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${UninstallData} ${SF_SELECTED}
    ${EndIf}
FunctionEnd
