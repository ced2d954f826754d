; Sagelot32's installer: for the current user, no administrator rights.
; makensis gets VERSION, STAGE (the installed files), WAITER (the
; uninstaller that waits, src/uninstaller), ICON, SIDE (the welcome and
; finish pages' picture, packaging/make_side_picture.py), LICENSE (the
; project's, with CR LF line ends), OUTFILE, HEADER (a scratch file),
; PYTHON, and SIGN for a signed release.
;
; Command line: /S installs silently, without the log-on shortcut unless
; /LOGON is given too; /D=<folder> picks another folder (last, unquoted).
; A folder that cannot be used is refused, not replaced by another.
;
; The uninstaller to start is Sagelot32-uninstall.exe (src/uninstaller):
; it runs this script's uninstaller, Sagelot32-uninstall-core.exe, waits
; for it and ends with its status: 0 all gone (a sayings file the user
; changed stays); 1 cancelled; 2 nothing removed (Sagelot32 ran, the user
; chose Cancel); 3 what is left (Sagelot32 still ran after a silent
; uninstall's wait, or a file was in use) goes at the next log-on; 4
; something stays that could not be scheduled; 5 it could not start the
; uninstaller. The README lists the same.
;
; The installer's status: 0 installed; 1 cancelled by the user; 2 the
; folder cannot be used; 3 Sagelot32 was running and nothing was changed;
; 4 an earlier install elsewhere could not be removed; 5 Windows is older
; than Windows 7. A silent run that fails says why in
; %TEMP%\Sagelot32-install.log.

Unicode true
SetCompressor /SOLID lzma
; Drawn sharp on a display scaled above 100 %: per monitor where Windows
; can, for the whole system before Windows 10 version 1703.
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
; The systems the programs run on: Windows 7 to 11.
ManifestSupportedOS Win7 Win8 Win8.1 Win10
; The installed files get the time of their installing, and the installer
; no build times.
SetDateSave off
RequestExecutionLevel user
; The stub's header carries the time it was built at; it goes too. Its
; manifest names the installer tool as the program: ours instead, in the
; uninstaller too.
!packhdr "${HEADER}" '"${PYTHON}" "${__FILEDIR__}/brand_pe.py" --zero-time "${HEADER}"'
; A command that fails stops the build (= 0), rather than ship a file it
; did not do its work on.
!uninstfinalize '"${PYTHON}" "${__FILEDIR__}/brand_pe.py" --zero-time "%1"' = 0
; A signed release (SIGN: the command that signs a file in place) signs the
; installer and the uninstaller inside it once each is written.
!ifdef SIGN
  !finalize '"${SIGN}" "%1"' = 0
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WordFunc.nsh
!include WinVer.nsh

; No other program's file has these names: an install into a folder of
; someone else's never writes over theirs, the uninstall never removes it.
; The first is the one to start: it runs the second, NSIS's uninstaller,
; waits for it and ends with its status.
!define UNINSTALLER "Sagelot32-uninstall.exe"
; The windowless starter the shortcuts run: Sagelot32.exe without a console
; window.
!define STARTER "Sagelot32w.exe"
!define UNINSTALLER_CORE "Sagelot32-uninstall-core.exe"
; The name an earlier version gave it, removed only where our own record
; says it is ours.
!define OLD_UNINSTALLER "Uninstall.exe"
!define INSTALL_LOG "$TEMP\Sagelot32-install.log"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sagelot32"
!define MENU "$SMPROGRAMS\Sagelot32"
; Where Win+R, the Start menu's search and "start" look a program up by
; its name: for the current user, no PATH entry needed.
!define APP_PATHS "Software\Microsoft\Windows\CurrentVersion\App Paths"
; A per-user uninstaller may not use the restart-time rename list, which
; belongs to administrators; what it cannot remove now it leaves to its own
; next run, at the user's next log-on.
!define RUNONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
!define RUNONCE_VALUE "Sagelot32 uninstall"
; How long a silent uninstall waits for a running Sagelot32 to end, in half
; seconds: a log-on box stays up for 30 s, and the user may be at it.
!define WAIT_HALF_SECONDS 20 ; 10 s, as the StillRunning texts say

Name "Sagelot32"
; Our own line at the foot of every page.
BrandingText "Sagelot32 ${VERSION} - the Sagelot32 project"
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
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE}"
; Cancelling asks first, as a user expects of a setup.
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
; The MIT licence asks for no consent: the page informs, Next goes on.
!define MUI_LICENSEPAGE_TEXT_TOP "$(LicenceTop)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LicenceBottom)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_PAGE_HEADER_TEXT "$(OptionsTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(OptionsSubtitle)"
!define MUI_COMPONENTSPAGE_TEXT_TOP "$(OptionsTop)"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(ShowNow)"
!define MUI_FINISHPAGE_RUN_FUNCTION ShowSaying
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
; The uninstaller's log stays up: it says what could not go yet.
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for systems in neither: English. Without a
; language dialog the installer takes the user's own.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString WelcomeText ${LANG_ENGLISH} "Sagelot32 shows a randomly chosen saying, in a console window or in a message box that can close by itself.$\r$\n$\r$\nThis installs it for you alone, in a folder of your own; it needs no administrator rights.$\r$\n$\r$\n$_CLICK"
LangString WelcomeText ${LANG_GERMAN} "Sagelot32 zeigt einen zufällig gewählten Spruch, im Konsolenfenster oder in einem Meldungsfenster, das sich von selbst schließen kann.$\r$\n$\r$\nEs wird nur für Sie installiert, in einen Ordner Ihres Benutzerkontos, und braucht keine Administratorrechte.$\r$\n$\r$\n$_CLICK"
LangString LicenceTop ${LANG_ENGLISH} "Sagelot32 is free software under the MIT License:"
LangString LicenceTop ${LANG_GERMAN} "Sagelot32 ist freie Software unter der MIT-Lizenz (englischer Originaltext):"
LangString LicenceBottom ${LANG_ENGLISH} "You may use, copy, change and pass on Sagelot32 under these terms. Click Next to go on."
LangString LicenceBottom ${LANG_GERMAN} "Unter diesen Bedingungen dürfen Sie Sagelot32 benutzen, kopieren, ändern und weitergeben. Klicken Sie auf Weiter."
LangString OptionsTitle ${LANG_ENGLISH} "A saying at log-on"
LangString OptionsTitle ${LANG_GERMAN} "Ein Spruch bei der Anmeldung"
LangString OptionsSubtitle ${LANG_ENGLISH} "Choose whether Sagelot32 greets you when you log on."
LangString OptionsSubtitle ${LANG_GERMAN} "Wählen Sie, ob Sagelot32 Sie bei der Anmeldung begrüßt."
LangString OptionsTop ${LANG_ENGLISH} "When ticked, a saying comes up in a box each time you log on and closes after 30 seconds."
LangString OptionsTop ${LANG_GERMAN} "Wenn angekreuzt, erscheint bei jeder Anmeldung ein Spruch in einem Fenster, das sich nach 30 Sekunden schließt."
LangString FinishText ${LANG_ENGLISH} "Sagelot32 is installed: in the Start menu under Sagelot32, with its description in English and German.$\r$\n$\r$\nIts sayings are in Sagelot32.asc in its folder; you may edit them, and an update keeps your changes."
LangString FinishText ${LANG_GERMAN} "Sagelot32 ist installiert: im Startmenü unter Sagelot32, mit seiner Beschreibung auf Deutsch und Englisch.$\r$\n$\r$\nDie Sprüche stehen in Sagelot32.asc in seinem Ordner; Sie dürfen sie ändern, ein Update behält Ihre Änderungen."
LangString ShowNow ${LANG_ENGLISH} "Show a saying now"
LangString ShowNow ${LANG_GERMAN} "Jetzt einen Spruch zeigen"

LangString OldWindows ${LANG_ENGLISH} "Sagelot32 needs Windows 7 or later, so nothing was installed."
LangString OldWindows ${LANG_GERMAN} "Sagelot32 braucht Windows 7 oder neuer, deshalb wurde nichts installiert."
LangString BadFolder ${LANG_ENGLISH} "This folder cannot be used for Sagelot32, so nothing was installed:"
LangString BadFolder ${LANG_GERMAN} "Dieser Ordner lässt sich für Sagelot32 nicht verwenden, deshalb wurde nichts installiert:"
LangString QuotedFolder ${LANG_ENGLISH} "The folder must come last on the command line, as /D=<folder> without quotes, so nothing was installed:"
LangString QuotedFolder ${LANG_GERMAN} "Der Ordner muss als /D=<Ordner> ohne Anführungszeichen zuletzt in der Befehlszeile stehen, deshalb wurde nichts installiert:"
LangString RunningUpdate ${LANG_ENGLISH} "Sagelot32 is running, so it cannot be updated now.$\r$\n$\r$\nClose its message box or console window, then click Retry. Cancel leaves Sagelot32 as it was."
LangString RunningUpdate ${LANG_GERMAN} "Sagelot32 läuft gerade und kann deshalb jetzt nicht aktualisiert werden.$\r$\n$\r$\nSchließen Sie sein Meldungsfenster oder Konsolenfenster und klicken Sie dann auf Wiederholen. Abbrechen lässt Sagelot32, wie es war."
LangString NothingChanged ${LANG_ENGLISH} "Nothing was changed:"
LangString NothingChanged ${LANG_GERMAN} "Nichts wurde geändert:"
LangString NotChanged ${LANG_ENGLISH} "Sagelot32 was running, so nothing was changed:"
LangString NotChanged ${LANG_GERMAN} "Sagelot32 lief, deshalb wurde nichts geändert:"
LangString RemovingEarlier ${LANG_ENGLISH} "Removing the earlier install:"
LangString RemovingEarlier ${LANG_GERMAN} "Die frühere Installation wird entfernt:"
LangString EarlierLeft ${LANG_ENGLISH} "The earlier install of Sagelot32 could not be removed, so nothing was installed here. Its folder:"
LangString EarlierLeft ${LANG_GERMAN} "Die frühere Installation von Sagelot32 ließ sich nicht entfernen, deshalb wurde hier nichts installiert. Ihr Ordner:"

LangString NameProgram ${LANG_ENGLISH} "Sagelot32 (program, sayings, documents)"
LangString NameProgram ${LANG_GERMAN} "Sagelot32 (Programm, Sprüche, Beschreibungen)"
LangString NameLogon ${LANG_ENGLISH} "Show a saying when I log on"
LangString NameLogon ${LANG_GERMAN} "Bei der Anmeldung einen Spruch zeigen"
LangString KeptSayings ${LANG_ENGLISH} "Your changed sayings file stays in $INSTDIR."
LangString KeptSayings ${LANG_GERMAN} "Ihre geänderte Spruchdatei bleibt in $INSTDIR."
LangString Running ${LANG_ENGLISH} "Sagelot32 is running, so it cannot be removed now.$\r$\n$\r$\nClose its message box or console window, then click Retry. Cancel leaves Sagelot32 installed."
LangString Running ${LANG_GERMAN} "Sagelot32 läuft gerade und kann deshalb jetzt nicht entfernt werden.$\r$\n$\r$\nSchließen Sie sein Meldungsfenster oder Konsolenfenster und klicken Sie dann auf Wiederholen. Abbrechen lässt Sagelot32 installiert."
LangString StillRunning ${LANG_ENGLISH} "Sagelot32 was still running after 10 seconds."
LangString StillRunning ${LANG_GERMAN} "Sagelot32 lief nach 10 Sekunden noch."
LangString NotRemoved ${LANG_ENGLISH} "Nothing was removed: Sagelot32 stays installed."
LangString NotRemoved ${LANG_GERMAN} "Nichts wurde entfernt: Sagelot32 bleibt installiert."
LangString Left ${LANG_ENGLISH} "Could not be removed now:"
LangString Left ${LANG_GERMAN} "Konnte jetzt nicht entfernt werden:"
LangString Scheduled ${LANG_ENGLISH} "These go at your next log-on, when the uninstaller runs once more."
LangString Scheduled ${LANG_GERMAN} "Sie werden bei Ihrer nächsten Anmeldung entfernt, wenn die Deinstallation noch einmal läuft."
LangString NotScheduled ${LANG_ENGLISH} "They could not be scheduled for removal either: Sagelot32 stays listed under Apps. Run its uninstaller again later."
LangString NotScheduled ${LANG_GERMAN} "Auch ihre spätere Entfernung ließ sich nicht vormerken: Sagelot32 bleibt unter Apps aufgeführt. Starten Sie die Deinstallation später noch einmal."

Var Same
; How many folders the installer made, $INSTDIR the first of them: the
; Uninstall key keeps the count at every install, 0 too (an earlier version
; kept only a count above 0 of those above $INSTDIR, CreatedParents, and
; took $INSTDIR as made); a scheduled run gets it as /FOLDERS=.
Var Folders
; The files that are still there, one per line of the log, and how many.
Var Left
Var LeftCount
; The word that a running Sagelot32 outlasted the wait, for the log file.
Var Waited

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

; Counts $INSTDIR and the folders above it that do not exist yet, which
; SetOutPath is about to make.
Function CountNewFolders
  StrCpy $Folders 0
  StrCpy $0 "$INSTDIR"
  ${DoUntil} $0 == ""
    ${IfThen} ${FileExists} "$0\*.*" ${|} ${ExitDo} ${|}
    IntOp $Folders $Folders + 1
    ${GetParent} "$0" $0
  ${Loop}
FunctionEnd

; The count of folders made for the install registered now, or "" when the
; key has none.
!macro RecordedFolders out
  ClearErrors
  ReadRegDWORD ${out} HKCU "${UNINSTALL_KEY}" "CreatedFolders"
  ${If} ${Errors}
    ClearErrors
    ReadRegDWORD ${out} HKCU "${UNINSTALL_KEY}" "CreatedParents"
    ${If} ${Errors}
      ; An earlier version's record: $INSTDIR was taken as made.
      ReadRegStr ${out} HKCU "${UNINSTALL_KEY}" "InstallLocation"
      ${IfThen} ${out} != "" ${|} StrCpy ${out} 1 ${|}
    ${Else}
      IntOp ${out} ${out} + 1
    ${EndIf}
  ${EndIf}
!macroend

; Says why nothing was installed: the log in the user's temporary folder
; and the details, and a box when someone is there to read it. $R9: the
; text, $R8: the status to end with. Ends the install.
Function Fail
  DetailPrint "$R9"
  ClearErrors
  FileOpen $R7 "${INSTALL_LOG}" w
  ${IfNot} ${Errors}
    FileWriteUTF16LE /BOM $R7 "$R9$\r$\n"
    FileClose $R7
  ${EndIf}
  ${IfNot} ${Silent}
    MessageBox MB_OK|MB_ICONSTOP "$R9"
  ${EndIf}
  SetErrorLevel $R8
  Quit
FunctionEnd

; Nothing is written while Sagelot32 runs from $INSTDIR: its file could not
; be replaced, and the rest would not match it. Silent, it waits for it as
; the uninstaller does; interactive, it asks the user to close it.
; Sets $R2 to 1 when the file runs: it cannot be opened for writing.
!macro Runs file
  ${If} ${FileExists} "${file}"
    ClearErrors
    FileOpen $R1 "${file}" a
    ${If} ${Errors}
      StrCpy $R2 1
    ${Else}
      FileClose $R1
    ${EndIf}
  ${EndIf}
!macroend

; $R2 is 1 while the program or its starter runs from $INSTDIR.
Function ProgramRuns
  StrCpy $R2 0
  !insertmacro Runs "$INSTDIR\Sagelot32.exe"
  !insertmacro Runs "$INSTDIR\${STARTER}"
FunctionEnd

Function WaitForProgram
  StrCpy $R0 0
  ${Do}
    Call ProgramRuns
    ${IfThen} $R2 == 0 ${|} ${ExitDo} ${|}
    ${If} ${Silent}
      ${If} $R0 >= ${WAIT_HALF_SECONDS}
        StrCpy $R9 "$(StillRunning) $(NothingChanged) $INSTDIR\Sagelot32.exe"
        StrCpy $R8 3
        Call Fail
      ${EndIf}
      Sleep 500
      IntOp $R0 $R0 + 1
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RunningUpdate)" IDRETRY next
      StrCpy $R9 "$(NotChanged) $INSTDIR\Sagelot32.exe"
      StrCpy $R8 3
      Call Fail
    next:
    ${EndIf}
  ${Loop}
FunctionEnd

; An install registered in another folder is taken away first, by its own
; uninstaller run in place (which waits and cannot remove itself, so its
; file and the folders it made go here), so that no installed file stays
; behind unregistered. What it cannot remove ends this install.
Function RemoveEarlier
  ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == ""
  ${OrIf} $R0 == "$INSTDIR"
    Return
  ${EndIf}
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "UninstallString"
  StrCpy $R1 $R1 -1 1 ; the quotes
  !insertmacro RecordedFolders $R2
  ${If} ${FileExists} "$R1"
    DetailPrint "$(RemovingEarlier) $R0"
    ${GetFileName} "$R1" $R3
    ${If} $R3 == "${OLD_UNINSTALLER}"
      ExecWait '"$R1" /S _?=$R0'
    ${Else}
      ExecWait '"$R1" /S'
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$R0\Sagelot32.exe"
  ${OrIf} ${FileExists} "$R0\${STARTER}"
  ${OrIf} ${FileExists} "$R0\Sagelot32en.txt"
  ${OrIf} ${FileExists} "$R0\Sagelot32de.txt"
    StrCpy $R9 "$(EarlierLeft) $R0"
    StrCpy $R8 4
    Call Fail
  ${EndIf}
  Delete "$R1"
  ; It may have scheduled its next run for itself, and said so.
  DeleteRegValue HKCU "${RUNONCE_KEY}" "${RUNONCE_VALUE}"
  Delete "$TEMP\Sagelot32-uninstall.log"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  StrCpy $0 "$R0"
  ${For} $1 1 $R2
    RMDir "$0"
    ${GetParent} "$0" $0
  ${Next}
FunctionEnd

; The sum of the sizes of the files named on the stack, up to "", in KiB
; rounded up: $0.
Function SizeOfFiles
  Push $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ${Do}
    Exch 3
    Pop $R0
    ${IfThen} $R0 == "" ${|} ${ExitDo} ${|}
    ClearErrors
    FileOpen $R1 "$R0" r
    ${IfNot} ${Errors}
      FileSeek $R1 0 END $R0
      FileClose $R1
      IntOp $R2 $R2 + $R0
    ${EndIf}
  ${Loop}
  IntOp $0 $R2 + 1023
  IntOp $0 $0 / 1024
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Section "!$(NameProgram)" SecProgram
  SectionIn RO
  Call WaitForProgram
  Call RemoveEarlier
  Call CountNewFolders
  ; An install over an earlier one in this folder keeps that one's count.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == "$INSTDIR"
    !insertmacro RecordedFolders $1
    IntOp $1 $1 + 0
    ${IfThen} $1 > $Folders ${|} StrCpy $Folders $1 ${|}
    ; The earlier version's uninstaller, ours by the record.
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "UninstallString"
    ${If} $1 == '"$INSTDIR\${OLD_UNINSTALLER}"'
      Delete "$INSTDIR\${OLD_UNINSTALLER}"
    ${EndIf}
  ${EndIf}
  ; An uninstall of this folder that left its rest to the next log-on
  ; would take this install away then; its count goes on with this one.
  ; One of another folder stays: its rest is still to go.
  ReadRegStr $0 HKCU "${RUNONCE_KEY}" "${RUNONCE_VALUE}"
  ${If} $0 != ""
    StrCpy $1 $0 "" 1
    ${WordFind} $1 '"' "+1" $1
    ${GetParent} $1 $1
    ; A long path was scheduled by its short form.
    GetFullPathName /SHORT $2 "$INSTDIR"
    ${If} $1 == "$INSTDIR"
    ${OrIf} $1 == $2
      ClearErrors
      ${GetOptions} $0 "/FOLDERS=" $1
      ${If} ${Errors}
        ClearErrors
        ${GetOptions} $0 "/PARENTS=" $1
        ${IfNot} ${Errors}
          IntOp $1 $1 + 1
        ${EndIf}
      ${EndIf}
      ${IfNot} ${Errors}
        IntOp $1 $1 + 0
        ${IfThen} $1 > $Folders ${|} StrCpy $Folders $1 ${|}
      ${EndIf}
      DeleteRegValue HKCU "${RUNONCE_KEY}" "${RUNONCE_VALUE}"
    ${EndIf}
  ${EndIf}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "CreatedFolders" $Folders
  DeleteRegValue HKCU "${UNINSTALL_KEY}" "CreatedParents"
  ; The key says where, before anything is there.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    StrCpy $R9 "$(BadFolder) $INSTDIR"
    StrCpy $R8 2
    Call Fail
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGE}\Sagelot32.exe"
  File "${STAGE}\${STARTER}"
  File "${STAGE}\Sagelot32en.txt"
  File "${STAGE}\Sagelot32de.txt"
  File "${STAGE}\Sagelot32-LICENSE.txt"
  File "${STAGE}\Sagelot32-NOTICES.txt"
  ; A sayings file the user already has, changed or not, is theirs.
  SetOverwrite off
  File "${STAGE}\Sagelot32.asc"
  SetOverwrite on
  File "/oname=${UNINSTALLER}" "${WAITER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_CORE}"

  CreateDirectory "${MENU}"
  ; The box alone, through the starter: no console window comes with it.
  CreateShortcut "${MENU}\Sagelot32.lnk" "$INSTDIR\${STARTER}" "-mb -to:30" "$INSTDIR\Sagelot32.exe" 0
  CreateShortcut "${MENU}\Sagelot32 (English).lnk" "$INSTDIR\Sagelot32en.txt"
  CreateShortcut "${MENU}\Sagelot32 (Deutsch).lnk" "$INSTDIR\Sagelot32de.txt"

  ; Found by its name alone, the box without a console by the starter's;
  ; the user's PATH is left as it is.
  WriteRegStr HKCU "${APP_PATHS}\Sagelot32.exe" "" "$INSTDIR\Sagelot32.exe"
  WriteRegStr HKCU "${APP_PATHS}\Sagelot32.exe" "Path" "$INSTDIR"
  WriteRegStr HKCU "${APP_PATHS}\${STARTER}" "" "$INSTDIR\${STARTER}"
  WriteRegStr HKCU "${APP_PATHS}\${STARTER}" "Path" "$INSTDIR"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Sagelot32"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the Sagelot32 project"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Sagelot32.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; Our files alone: a folder full of others' costs nothing more.
  Push ""
  Push "$INSTDIR\${UNINSTALLER}"
  Push "$INSTDIR\${UNINSTALLER_CORE}"
  Push "$INSTDIR\Sagelot32.asc"
  Push "$INSTDIR\Sagelot32de.txt"
  Push "$INSTDIR\Sagelot32en.txt"
  Push "$INSTDIR\Sagelot32-LICENSE.txt"
  Push "$INSTDIR\Sagelot32-NOTICES.txt"
  Push "$INSTDIR\${STARTER}"
  Push "$INSTDIR\Sagelot32.exe"
  Call SizeOfFiles
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "$(NameLogon)" SecLogon
  CreateShortcut "$SMSTARTUP\Sagelot32.lnk" "$INSTDIR\${STARTER}" "-mb -to:30" "$INSTDIR\Sagelot32.exe" 0
SectionEnd

; The finish page's "Show a saying now": the box, as the shortcuts start it.
Function ShowSaying
  Exec '"$INSTDIR\${STARTER}" -mb'
FunctionEnd

; Refuses a /D= folder that NSIS could not take as it was given, rather
; than install into the default one: $INSTDIR is then not what was asked
; for. NSIS takes /D= off the command line it gives the script, so the one
; Windows has is read.
Function CheckFolderGiven
  System::Call 'kernel32::GetCommandLineW() t .r0'
  StrLen $1 $0
  StrCpy $2 0
  StrCpy $3 -1
  ${DoWhile} $2 < $1
    StrCpy $4 $0 3 $2
    ${IfThen} $4 == "/D=" ${|} StrCpy $3 $2 ${|}
    IntOp $2 $2 + 1
  ${Loop}
  ${IfThen} $3 < 0 ${|} Return ${|}
  IntOp $2 $3 - 1
  StrCpy $4 $0 1 $2
  IntOp $2 $3 + 3
  StrCpy $5 $0 "" $2
  ${If} $4 == '"'
    ${WordFind} $5 '"' "+1" $5
    StrCpy $R9 "$(QuotedFolder) $5"
  ${Else}
    ; As NSIS writes it: without a backslash at the end.
    ${Do}
      StrCpy $6 $5 1 -1
      ${IfThen} $6 != "\" ${|} ${ExitDo} ${|}
      StrCpy $5 $5 -1
    ${Loop}
    ${IfThen} $5 == "$INSTDIR" ${|} Return ${|}
    StrCpy $R9 "$(BadFolder) $5"
  ${EndIf}
  StrCpy $R8 2
  Call Fail
FunctionEnd

Function .onInit
  Delete "${INSTALL_LOG}"
  ; The programs import functions that older systems lack: they would not
  ; load there.
  ${IfNot} ${AtLeastWin7}
    StrCpy $R9 "$(OldWindows)"
    StrCpy $R8 5
    Call Fail
  ${EndIf}
  Call CheckFolderGiven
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

; Deletes the program and then its starter, which waits for it; $R1 is 1
; while either is still there.
Function un.DeleteProgram
  Delete "$INSTDIR\Sagelot32.exe"
  ${IfNot} ${FileExists} "$INSTDIR\Sagelot32.exe"
    Delete "$INSTDIR\${STARTER}"
  ${EndIf}
  StrCpy $R1 0
  ${If} ${FileExists} "$INSTDIR\Sagelot32.exe"
  ${OrIf} ${FileExists} "$INSTDIR\${STARTER}"
    StrCpy $R1 1
  ${EndIf}
FunctionEnd

; Removes the program's files, waiting for a running Sagelot32 (silent) or
; asking the user to close it (interactive). Sets the error flag when a
; file is still there.
Function un.RemoveProgram
  Call un.DeleteProgram
  ${If} ${Silent}
    StrCpy $R0 0
    ${While} $R1 == 1
      ${IfThen} $R0 >= ${WAIT_HALF_SECONDS} ${|} ${ExitWhile} ${|}
      Sleep 500
      Call un.DeleteProgram
      IntOp $R0 $R0 + 1
    ${EndWhile}
    ${If} $R1 == 1
      DetailPrint "$(StillRunning)"
      StrCpy $Waited "$(StillRunning)$\r$\n"
    ${EndIf}
  ${Else}
    ${While} $R1 == 1
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" IDRETRY retry
      DetailPrint "$(NotRemoved)"
      Abort
    retry:
      Call un.DeleteProgram
    ${EndWhile}
  ${EndIf}
  ClearErrors
  ${IfThen} $R1 == 1 ${|} SetErrors ${|}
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
  ; (an earlier version's counts those above $INSTDIR) or from the
  ; Uninstall key.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/FOLDERS=" $Folders
  ${If} ${Errors}
    ClearErrors
    ${GetOptions} $0 "/PARENTS=" $Folders
    ${If} ${Errors}
      !insertmacro RecordedFolders $Folders
    ${Else}
      IntOp $Folders $Folders + 1
    ${EndIf}
  ${EndIf}
  IntOp $Folders $Folders + 0

  ; The names' entries, where they are this install's.
  ReadRegStr $0 HKCU "${APP_PATHS}\Sagelot32.exe" ""
  ${If} $0 == "$INSTDIR\Sagelot32.exe"
    DeleteRegKey HKCU "${APP_PATHS}\Sagelot32.exe"
  ${EndIf}
  ReadRegStr $0 HKCU "${APP_PATHS}\${STARTER}" ""
  ${If} $0 == "$INSTDIR\${STARTER}"
    DeleteRegKey HKCU "${APP_PATHS}\${STARTER}"
  ${EndIf}
  Delete "$SMSTARTUP\Sagelot32.lnk"
  Delete "${MENU}\Sagelot32.lnk"
  Delete "${MENU}\Sagelot32 (English).lnk"
  Delete "${MENU}\Sagelot32 (Deutsch).lnk"
  RMDir "${MENU}"

  Delete "$INSTDIR\Sagelot32en.txt"
  Delete "$INSTDIR\Sagelot32de.txt"
  Delete "$INSTDIR\Sagelot32-LICENSE.txt"
  Delete "$INSTDIR\Sagelot32-NOTICES.txt"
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
  Push "$INSTDIR\${STARTER}"
  Call un.NoteLeft
  Push "$INSTDIR\Sagelot32en.txt"
  Call un.NoteLeft
  Push "$INSTDIR\Sagelot32de.txt"
  Call un.NoteLeft
  Push "$INSTDIR\Sagelot32-LICENSE.txt"
  Call un.NoteLeft
  Push "$INSTDIR\Sagelot32-NOTICES.txt"
  Call un.NoteLeft

  ; Run in place (_?=), as an install elsewhere runs it, it cannot remove
  ; itself: its caller does, and the folders.
  ${If} $LeftCount == 0
  ${AndIf} "$EXEPATH" != "$INSTDIR\${UNINSTALLER_CORE}"
    ; The one that started this waits for it: running, it cannot be
    ; removed, but it can step out into the folder it made for this copy,
    ; and removes itself from there when it has ended. Where that is on
    ; another drive, it stays for the next log-on. Rename never writes
    ; over a file.
    Delete "$INSTDIR\${UNINSTALLER}"
    ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ${AndIf} "$EXEDIR" != "$INSTDIR"
      Rename "$INSTDIR\${UNINSTALLER}" "$EXEDIR\${UNINSTALLER}"
    ${EndIf}
    Delete "$INSTDIR\${UNINSTALLER_CORE}"
    Push "$INSTDIR\${UNINSTALLER}"
    Call un.NoteLeft
    Push "$INSTDIR\${UNINSTALLER_CORE}"
    Call un.NoteLeft
  ${EndIf}
  ${If} $LeftCount == 0
    ; The folders made for it, each only when empty.
    StrCpy $0 "$INSTDIR"
    ${For} $1 1 $Folders
      RMDir "$0"
      ${GetParent} "$0" $0
    ${Next}
    SetDetailsPrint none
    DeleteRegValue HKCU "${RUNONCE_KEY}" "${RUNONCE_VALUE}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    SetDetailsPrint lastused
  ${Else}
    ; The uninstaller stays for its next run; a command line longer than
    ; the 260 characters Windows runs from RunOnce cannot be scheduled.
    StrCpy $R2 '"$INSTDIR\${UNINSTALLER}" /S /FOLDERS=$Folders'
    StrLen $R3 $R2
    ${If} $R3 > 259
      GetFullPathName /SHORT $R4 "$INSTDIR\${UNINSTALLER}"
      StrCpy $R2 '"$R4" /S /FOLDERS=$Folders'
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
      SetErrorLevel 4
    ${Else}
      StrCpy $R1 "$(Scheduled)"
      SetErrorLevel 3
      SetDetailsPrint none
      DeleteRegKey HKCU "${UNINSTALL_KEY}"
      SetDetailsPrint lastused
    ${EndIf}
    DetailPrint "$R1"
    StrCpy $R1 "$Waited$(Left)$Left$\r$\n$R1"
    Call un.WriteLog
  ${EndIf}
SectionEnd
