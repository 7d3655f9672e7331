/*
 * Holds the strings that tests hand to Qt's findChild to reach a control inside a window. The
 * match is on the whole objectName and is case sensitive, and a search that finds nothing returns
 * a null pointer, so a string that no longer equals the window's own name shows only when a test
 * runs. The search goes down from the object it is called on through its descendants, so a name
 * used by several windows is resolved by where the search starts. The constants are inline, so
 * many test sources can include them without clashing definitions.
 */
#pragma once

// The objectNames tests find controls by, named by role. The names are the
// windows' own and several repeat across windows (Command3D1 is the main
// window's OPEN and the palette's O.K.), so each constant says its window
// unless it is the main window's.

namespace talvorin::testing {

// The main window `Form1`.
inline constexpr const char* kMainWindow = "Form1";
inline constexpr const char* kFileLabel = "selfilelabel";
// The same string as kPaletteOkButton. Search from the window that is meant: if one window is a
// QObject descendant of the other, a search from the outer one covers both buttons.
inline constexpr const char* kOpenButton = "Command3D1";
inline constexpr const char* kCloseButton = "closefilebuttn";
inline constexpr const char* kSaveButton = "Command3D7";
inline constexpr const char* kWipeButton = "WIPEBUTTON";
// The numbers in these strings follow no order of use: 3 decrypts, 4 encrypts and 7 saves, so a
// neighbour's name can't be worked out by counting.
inline constexpr const char* kDecryptButton = "Command3D3";
inline constexpr const char* kEncryptButton = "Command3D4";
inline constexpr const char* kWorkingPanel = "Workingpanel";
inline constexpr const char* kWorkingCaption = "Workingpanelcaption";
inline constexpr const char* kWorkingPicture = "workingpicture";
inline constexpr const char* kWorkingProgress = "workingprogress";
inline constexpr const char* kWorkingFile = "workingfile";
// A separate object from kWorkingProgress. This is the one whose accessible name is tested as
// "Progress of the command".
inline constexpr const char* kWorkingBar = "workingbar";
inline constexpr const char* kWorkingCount = "workingcount";
inline constexpr const char* kPadOnButton = "Opennotebuttn";
inline constexpr const char* kPadOffButton = "closenotebuttn";
inline constexpr const char* kTrashFrame = "trashframe";
// The picture, not kTrashFrame, carries the accessible name "Trash can".
inline constexpr const char* kTrashPicture = "Picture1";
// Shared with kPrintOuterPanel and kPalettePanel; in the main window it is the strip that
// assistive technology knows as "Options".
inline constexpr const char* kOptionPanel = "Panel3D1";
inline constexpr const char* kFullModeOption = "fulloption";
inline constexpr const char* kTextModeOption = "textoption";
inline constexpr const char* kBackupBox = "backupcheck";
inline constexpr const char* kShareCpuBox = "Cpusharecheck";

inline constexpr const char* kFileMenu = "mnufiletitle";
inline constexpr const char* kOpenAction = "MenuFileOpen";
inline constexpr const char* kNewAction = "mnufilenew";
inline constexpr const char* kCloseAction = "mnufileclose";
inline constexpr const char* kDeleteAction = "mnudelete";
inline constexpr const char* kFileSeparator = "mnufilesepbar";
inline constexpr const char* kExitAction = "mnufileexit";
inline constexpr const char* kOperationsMenu = "mnuoptitle";
inline constexpr const char* kEncryptAction = "mnuencrypt";
inline constexpr const char* kDecryptAction = "mnudecrypt";
inline constexpr const char* kEncryptClipboardAction = "mnuclipencrypt";
inline constexpr const char* kDecryptClipboardAction = "mnuclipdecrypt";
inline constexpr const char* kEncryptSelectionAction = "mnuseltextencrypt";
inline constexpr const char* kDecryptSelectionAction = "mnuseltextdecrypt";
inline constexpr const char* kWipeAction = "mnudatawipe";
// The age entries have names of their own beside the entries above, with encrypt forms for the
// selection and the clipboard too, but this list has no age entry for decrypting.
inline constexpr const char* kAgeEncryptAction = "mnuageencrypt";
inline constexpr const char* kAgeEncryptSelectionAction = "mnuageseltextencrypt";
inline constexpr const char* kAgeEncryptClipboardAction = "mnuageclipencrypt";
inline constexpr const char* kAgeConvertAction = "mnuageconvert";
inline constexpr const char* kOptionsMenu = "mnuoptions";
// The mode can be reached from the panel and from the menu, under different names: "fulloption"
// there, "menufullmode" here. The prefix is "menu", where the entries around it have "mnu".
inline constexpr const char* kFullModeAction = "menufullmode";
inline constexpr const char* kTextModeAction = "mnutextmode";
inline constexpr const char* kBackupAction = "mnubackupfile";
inline constexpr const char* kShareCpuAction = "mnucpushare";
inline constexpr const char* kAgeIdentityAction = "mnuageidentity";
inline constexpr const char* kAgeRecipientsAction = "mnuagerecipients";
// The brackets and the number are plain characters of the name. They match as they stand in a
// search by string, but would need escaping in one by regular expression.
inline constexpr const char* kSpacer1 = "mnuspace(1)";
inline constexpr const char* kSpacer2 = "mnuspace(2)";
inline constexpr const char* kHelpAction = "mnuhelp";

// The open and save dialogs.
inline constexpr const char* kFileDialog = "CMDialog1";

// The notepad `textform`.
inline constexpr const char* kNotepadWindow = "textform";
// The index is part of the name, so the two boxes are two unrelated strings to findChild, and
// "cryptext" alone finds neither.
inline constexpr const char* kNotepadBox0 = "cryptext(0)";
inline constexpr const char* kNotepadBox1 = "cryptext(1)";
inline constexpr const char* kNotepadFileMenu = "notefilemnu";
inline constexpr const char* kNotepadOpenAction = "mnunoteopen";
inline constexpr const char* kNotepadNewAction = "mnunotenew";
inline constexpr const char* kNotepadCloseAction = "mnunoteclose";
inline constexpr const char* kNotepadSaveAction = "mnunotesave";
inline constexpr const char* kNotepadPrintAction = "mnunoteprint";
inline constexpr const char* kNotepadFileSeparator = "mnunotefilesep";
inline constexpr const char* kNotepadExitAction = "mnunoteexit";
inline constexpr const char* kNotepadEditMenu = "editmnu";
// Cut, copy and paste differ only in the index, 0 to 2 in that order; a swapped digit would still
// find an action, but the wrong one.
inline constexpr const char* kCutAction = "mnuedititem(0)";
inline constexpr const char* kCopyAction = "mnuedititem(1)";
inline constexpr const char* kPasteAction = "mnuedititem(2)";
inline constexpr const char* kNotepadOptionsMenu = "notemnuoption";
inline constexpr const char* kColorsMenu = "mnunotecolors";
inline constexpr const char* kForegroundAction = "mnuoptionforecol";
inline constexpr const char* kBackgroundAction = "mnuoptionbackcol";
inline constexpr const char* kFontsAction = "mnunotefonts";
inline constexpr const char* kWordWrapAction = "mnuwordwrap";

// The print dialog `printcontrol`.
inline constexpr const char* kPrintDialog = "printcontrol";
inline constexpr const char* kPrintOuterPanel = "Panel3D1";
inline constexpr const char* kPrintInnerPanel = "Panel3D2";
inline constexpr const char* kPrintDocumentOption = "documentbuttn";
inline constexpr const char* kPrintSelectionOption = "selectedtextbuttn";
// Also the string of kPaletteFrame, so the search has to start at the print dialog.
inline constexpr const char* kPrintCopiesFrame = "Frame3D1";
inline constexpr const char* kPrintCopiesBar = "HScroll1";
inline constexpr const char* kPrintCopiesText = "copytext";
inline constexpr const char* kPrintOkButton = "okbuttn";
// All capitals, unlike "okbuttn" above; lower case would find nothing.
inline constexpr const char* kPrintAbortButton = "ABORTBUTTN";

// The colour palette `colorform`.
inline constexpr const char* kPaletteDialog = "colorform";
inline constexpr const char* kPalettePanel = "Panel3D1";
inline constexpr const char* kPaletteFrame = "Frame3D1";
inline constexpr const char* kPaletteOkButton = "Command3D1";
inline constexpr const char* kPaletteAbortButton = "Command3D2";

// The password dialog `frmPassword`.
inline constexpr const char* kPasswordDialog = "frmPassword";
// Spelled with a single s, which has to stay letter for letter what the dialog sets.
inline constexpr const char* kPasswordField = "paswordtext";
inline constexpr const char* kPasswordPrompt = "Label1";
inline constexpr const char* kPasswordDisplayOption = "displayoption";
inline constexpr const char* kPasswordMaskOption = "maskoption";
inline constexpr const char* kPasswordEnterButton = "Command1";
inline constexpr const char* kPasswordAbortButton = "Command2";
inline constexpr const char* kPasswordPasteButton = "pasteclipbuttn";
inline constexpr const char* kPasswordClearButton = "clearbuttn";

// The help window `Form2`.
inline constexpr const char* kHelpWindow = "Form2";
inline constexpr const char* kHelpContentsButton = "topicbuttn";
inline constexpr const char* kHelpBackButton = "backhelpbuttn";
// Index 1 goes back and 2 goes forward. The accessibility test spells these two names out as
// literals, so a rename has to be made there as well.
inline constexpr const char* kHelpPreviousButton = "topicpagerbuttn(1)";
inline constexpr const char* kHelpNextButton = "topicpagerbuttn(2)";
inline constexpr const char* kHelpTopicView = "helptext";
inline constexpr const char* kHelpExitButton = "closehelpbuttn";
inline constexpr const char* kHelpContentsList = "helplist";

}  // namespace talvorin::testing
