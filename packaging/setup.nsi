; Sagelot32's installer: for the current user, no administrator rights.
; makensis gets VERSION, STAGE (the installed files), ICON, OUTFILE,
; HEADER (a scratch file) and PYTHON.
;
; Command line: /S installs silently, without the log-on shortcut unless
; /LOGON is given too; /D=<folder> picks another folder (last, unquoted).

Unicode true
SetCompressor /SOLID lzma
; The installed files get the time of their installing, and the installer
; no build times.
SetDateSave off
RequestExecutionLevel user
; The stub's header carries the time it was built at; it goes too.
!packhdr "${HEADER}" '"${PYTHON}" "${__FILEDIR__}/zero_pe_time.py" "${HEADER}"'

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sagelot32"
!define MENU "$SMPROGRAMS\Sagelot32"

Name "Sagelot32"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Sagelot32"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Sagelot32"
VIAddVersionKey /LANG=1033 "CompanyName" "the Sagelot32 project"
VIAddVersionKey /LANG=1033 "FileDescription" "Sagelot32 Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "(c) 2026 the Sagelot32 project, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString NameProgram ${LANG_ENGLISH} "Sagelot32 (program, sayings, documents)"
LangString NameProgram ${LANG_GERMAN} "Sagelot32 (Programm, Sprüche, Beschreibungen)"
LangString NameLogon ${LANG_ENGLISH} "Show a saying when I log on"
LangString NameLogon ${LANG_GERMAN} "Bei der Anmeldung einen Spruch zeigen"
LangString KeptSayings ${LANG_ENGLISH} "Your changed sayings file stays in $INSTDIR."
LangString KeptSayings ${LANG_GERMAN} "Ihre geänderte Spruchdatei bleibt in $INSTDIR."

Var Same

; Compares the two files named on the stack byte for byte: $Same is 1 when
; both can be read and are equal.
Function un.SameFiles
  Exch $R1
  Exch
  Exch $R0
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  StrCpy $Same 0
  ClearErrors
  FileOpen $R2 $R0 r
  ${IfNot} ${Errors}
    FileOpen $R3 $R1 r
    ${IfNot} ${Errors}
      FileSeek $R2 0 END $R4
      FileSeek $R3 0 END $R5
      ${If} $R4 == $R5
        FileSeek $R2 0 SET
        FileSeek $R3 0 SET
        StrCpy $Same 1
        ${Do}
          ClearErrors
          FileReadByte $R2 $R4
          ${If} ${Errors}
            ${ExitDo}
          ${EndIf}
          FileReadByte $R3 $R5
          ${If} $R4 != $R5
            StrCpy $Same 0
            ${ExitDo}
          ${EndIf}
        ${Loop}
      ${EndIf}
      FileClose $R3
    ${EndIf}
    FileClose $R2
  ${EndIf}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R0
  Pop $R1
FunctionEnd

Section "!$(NameProgram)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\Sagelot32.exe"
  File "${STAGE}\Sagelot32en.txt"
  File "${STAGE}\Sagelot32de.txt"
  ; A sayings file the user already has, changed or not, is theirs.
  SetOverwrite off
  File "${STAGE}\Sagelot32.asc"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\Sagelot32.lnk" "$INSTDIR\Sagelot32.exe" "-mb -to:30" "$INSTDIR\Sagelot32.exe" 0
  CreateShortcut "${MENU}\Sagelot32 (English).lnk" "$INSTDIR\Sagelot32en.txt"
  CreateShortcut "${MENU}\Sagelot32 (Deutsch).lnk" "$INSTDIR\Sagelot32de.txt"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Sagelot32"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the Sagelot32 project"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Sagelot32.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "$(NameLogon)" SecLogon
  CreateShortcut "$SMSTARTUP\Sagelot32.lnk" "$INSTDIR\Sagelot32.exe" "-mb -to:30" "$INSTDIR\Sagelot32.exe" 0
SectionEnd

Function .onInit
  ; Ticked in the dialog; a silent install asks for it with /LOGON.
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/LOGON" $1
    ${If} ${Errors}
      !insertmacro UnselectSection ${SecLogon}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$SMSTARTUP\Sagelot32.lnk"
  Delete "${MENU}\Sagelot32.lnk"
  Delete "${MENU}\Sagelot32 (English).lnk"
  Delete "${MENU}\Sagelot32 (Deutsch).lnk"
  RMDir "${MENU}"

  Delete "$INSTDIR\Sagelot32.exe"
  Delete "$INSTDIR\Sagelot32en.txt"
  Delete "$INSTDIR\Sagelot32de.txt"
  ; The sayings file goes only when it still holds what was shipped.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\shipped.asc" "${STAGE}\Sagelot32.asc"
  Push "$INSTDIR\Sagelot32.asc"
  Push "$PLUGINSDIR\shipped.asc"
  Call un.SameFiles
  ${If} $Same == 1
    Delete "$INSTDIR\Sagelot32.asc"
  ${ElseIf} ${FileExists} "$INSTDIR\Sagelot32.asc"
    DetailPrint "$(KeptSayings)"
  ${EndIf}
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
