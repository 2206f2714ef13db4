// Resource identifiers shared by the resource script and the dialog shell.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TARVIKEXEDIALOG_DIALOG 102
#define IDD_PROGRESS 103
#define IDR_MAINFRAME 128
#define IDC_BUTTON_REFER 1000
#define IDC_EDIT_PATH 1002
#define IDC_PROGRESS_STEP 1003
#define IDC_PROGRESS_BAR 1004

// The About item of the main dialog's system menu. System commands keep
// their low four bits for the system's own use, so the ID is a multiple of
// 16 and below the system's range (0xF000).
#define IDM_ABOUTBOX 0x0010
