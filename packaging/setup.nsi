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
; A per-user uninstaller may not use the restart-time rename list, which
; belongs to administrators; what it cannot remove now it leaves to its own
; next run, at the user's next log-on.
!define RUNONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
!define RUNONCE_VALUE "Sagelot32 uninstall"
; How long a silent uninstall waits for a running Sagelot32 to end, in half
; seconds: a log-on box stays up for 30 s, and the user may be at it.
!define WAIT_HALF_SECONDS 20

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
LangString Running ${LANG_ENGLISH} "Sagelot32 is running, so it cannot be removed now.$\r$\n$\r$\nClose its message box or console window, then click Retry. Cancel leaves Sagelot32 installed."
LangString Running ${LANG_GERMAN} "Sagelot32 läuft gerade und kann deshalb jetzt nicht entfernt werden.$\r$\n$\r$\nSchließen Sie sein Meldungsfenster oder Konsolenfenster und klicken Sie dann auf Wiederholen. Abbrechen lässt Sagelot32 installiert."
LangString StillRunning ${LANG_ENGLISH} "Sagelot32 was still running after ${WAIT_HALF_SECONDS} half seconds."
LangString StillRunning ${LANG_GERMAN} "Sagelot32 lief nach ${WAIT_HALF_SECONDS} halben Sekunden noch."
LangString NotRemoved ${LANG_ENGLISH} "Nothing was removed: Sagelot32 stays installed."
LangString NotRemoved ${LANG_GERMAN} "Nichts wurde entfernt: Sagelot32 bleibt installiert."
LangString Left ${LANG_ENGLISH} "Could not be removed now:"
LangString Left ${LANG_GERMAN} "Konnte jetzt nicht entfernt werden:"
LangString Scheduled ${LANG_ENGLISH} "These go at your next log-on, when the uninstaller runs once more."
LangString Scheduled ${LANG_GERMAN} "Sie werden bei Ihrer nächsten Anmeldung entfernt, wenn die Deinstallation noch einmal läuft."
LangString NotScheduled ${LANG_ENGLISH} "They could not be scheduled for removal either: Sagelot32 stays listed under Apps. Run its uninstaller again later."
LangString NotScheduled ${LANG_GERMAN} "Auch ihre spätere Entfernung ließ sich nicht vormerken: Sagelot32 bleibt unter Apps aufgeführt. Starten Sie die Deinstallation später noch einmal."

Var Same
; How many folders above $INSTDIR the installer made for it (the Uninstall
; key keeps the count; a scheduled run gets it as /PARENTS=).
Var Parents
; The files that are still there, one per line of the log, and how many.
Var Left
Var LeftCount

; Compares the two files named on the stack byte for byte: $Same is 1 when
; both can be read and are equal, 2 when the first cannot be opened (a
; running Sagelot32 may hold it), else 0.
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
  ${ElseIf} ${FileExists} $R0
    StrCpy $Same 2
  ${EndIf}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R0
  Pop $R1
FunctionEnd

; Counts the folders above $INSTDIR that do not exist yet, which SetOutPath
; is about to make.
Function CountNewParents
  StrCpy $Parents 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    ${GetParent} "$INSTDIR" $0
    ${DoUntil} $0 == ""
      ${IfThen} ${FileExists} "$0\*.*" ${|} ${ExitDo} ${|}
      IntOp $Parents $Parents + 1
      ${GetParent} "$0" $0
    ${Loop}
  ${EndIf}
FunctionEnd

Section "!$(NameProgram)" SecProgram
  SectionIn RO
  Call CountNewParents
  ; An install over an earlier one keeps that one's count.
  ${If} $Parents > 0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "CreatedParents" $Parents
  ${EndIf}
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

; Adds the file named on the stack to $Left and to the log when it is still
; there.
Function un.NoteLeft
  Exch $R0
  ${If} ${FileExists} $R0
    ${If} $LeftCount == 0
      DetailPrint "$(Left)"
    ${EndIf}
    DetailPrint "  $R0"
    StrCpy $Left "$Left$\r$\n  $R0"
    IntOp $LeftCount $LeftCount + 1
  ${EndIf}
  Pop $R0
FunctionEnd

; Removes the program's file, waiting for a running Sagelot32 (silent) or
; asking the user to close it (interactive). Sets the error flag when the
; file is still there.
Function un.RemoveProgram
  Delete "$INSTDIR\Sagelot32.exe"
  ${If} ${Silent}
    StrCpy $R0 0
    ${While} ${FileExists} "$INSTDIR\Sagelot32.exe"
      ${IfThen} $R0 >= ${WAIT_HALF_SECONDS} ${|} ${ExitWhile} ${|}
      Sleep 500
      Delete "$INSTDIR\Sagelot32.exe"
      IntOp $R0 $R0 + 1
    ${EndWhile}
    ${If} ${FileExists} "$INSTDIR\Sagelot32.exe"
      DetailPrint "$(StillRunning)"
    ${EndIf}
  ${Else}
    ${While} ${FileExists} "$INSTDIR\Sagelot32.exe"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" IDRETRY retry
      DetailPrint "$(NotRemoved)"
      Abort
    retry:
      Delete "$INSTDIR\Sagelot32.exe"
    ${EndWhile}
  ${EndIf}
  ClearErrors
  ${IfThen} ${FileExists} "$INSTDIR\Sagelot32.exe" ${|} SetErrors ${|}
FunctionEnd

; Writes the log to a file in the user's temporary folder: a silent
; uninstall that leaves something behind says so there.
Function un.WriteLog
  ClearErrors
  FileOpen $R0 "$TEMP\Sagelot32-uninstall.log" w
  ${IfNot} ${Errors}
    FileWriteUTF16LE /BOM $R0 "$R1$\r$\n"
    FileClose $R0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The program first: while it runs nothing else is touched, so that an
  ; interactive uninstall the user cancels leaves Sagelot32 as it was.
  Call un.RemoveProgram

  ; The count of folders made for it, from a scheduled run's command line
  ; or from the Uninstall key.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PARENTS=" $Parents
  ${If} ${Errors}
    ReadRegDWORD $Parents HKCU "${UNINSTALL_KEY}" "CreatedParents"
  ${EndIf}
  IntOp $Parents $Parents + 0

  Delete "$SMSTARTUP\Sagelot32.lnk"
  Delete "${MENU}\Sagelot32.lnk"
  Delete "${MENU}\Sagelot32 (English).lnk"
  Delete "${MENU}\Sagelot32 (Deutsch).lnk"
  RMDir "${MENU}"

  Delete "$INSTDIR\Sagelot32en.txt"
  Delete "$INSTDIR\Sagelot32de.txt"
  ; The sayings file goes only when it still holds what was shipped.
  InitPluginsDir
  SetDetailsPrint none
  File "/oname=$PLUGINSDIR\shipped.asc" "${STAGE}\Sagelot32.asc"
  SetDetailsPrint lastused
  Push "$INSTDIR\Sagelot32.asc"
  Push "$PLUGINSDIR\shipped.asc"
  Call un.SameFiles
  StrCpy $Left ""
  StrCpy $LeftCount 0
  ${If} $Same == 1
    Delete "$INSTDIR\Sagelot32.asc"
    Push "$INSTDIR\Sagelot32.asc"
    Call un.NoteLeft
  ${ElseIf} $Same == 2
    ; Held open: the next run compares it again.
    Push "$INSTDIR\Sagelot32.asc"
    Call un.NoteLeft
  ${ElseIf} ${FileExists} "$INSTDIR\Sagelot32.asc"
    DetailPrint "$(KeptSayings)"
  ${EndIf}
  Push "$INSTDIR\Sagelot32.exe"
  Call un.NoteLeft
  Push "$INSTDIR\Sagelot32en.txt"
  Call un.NoteLeft
  Push "$INSTDIR\Sagelot32de.txt"
  Call un.NoteLeft

  ${If} $LeftCount == 0
    Delete "$INSTDIR\Uninstall.exe"
    Push "$INSTDIR\Uninstall.exe"
    Call un.NoteLeft
  ${EndIf}
  ${If} $LeftCount == 0
    ; The folder and those made for it, each only when empty.
    RMDir "$INSTDIR"
    StrCpy $0 "$INSTDIR"
    ${For} $1 1 $Parents
      ${GetParent} "$0" $0
      RMDir "$0"
    ${Next}
    SetDetailsPrint none
    DeleteRegValue HKCU "${RUNONCE_KEY}" "${RUNONCE_VALUE}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    SetDetailsPrint lastused
  ${Else}
    ; The uninstaller stays for its next run; a command line longer than
    ; the 260 characters Windows runs from RunOnce cannot be scheduled.
    StrCpy $R2 '"$INSTDIR\Uninstall.exe" /S /PARENTS=$Parents'
    StrLen $R3 $R2
    ${If} $R3 > 259
      GetFullPathName /SHORT $R4 "$INSTDIR\Uninstall.exe"
      StrCpy $R2 '"$R4" /S /PARENTS=$Parents'
      StrLen $R3 $R2
    ${EndIf}
    ClearErrors
    ${If} $R3 > 259
      SetErrors
    ${Else}
      SetDetailsPrint none
      WriteRegStr HKCU "${RUNONCE_KEY}" "${RUNONCE_VALUE}" $R2
      SetDetailsPrint lastused
    ${EndIf}
    ${If} ${Errors}
      StrCpy $R1 "$(NotScheduled)"
    ${Else}
      StrCpy $R1 "$(Scheduled)"
      SetDetailsPrint none
      DeleteRegKey HKCU "${UNINSTALL_KEY}"
      SetDetailsPrint lastused
    ${EndIf}
    DetailPrint "$R1"
    StrCpy $R1 "$(Left)$Left$\r$\n$R1"
    Call un.WriteLog
  ${EndIf}
SectionEnd
