// The progress window of a long run: the step in words with the files done
// and the time left after it (run/base/progress_figures.h), and a bar over
// the run's files. It has no button, and closing it (Escape, Alt+F4, the
// close box, Close in the system menu) does nothing: a run must never stop
// half way. The window goes when the run has ended.
#pragma once

#include <string>

#include "run/base/run_progress.h"
#include "shell/dialog.h"

class CProgressDlg : public CDialog {
 public:
  CProgressDlg();
  ~CProgressDlg() override;

  // Puts `progress` on the screen: the step text with `figures` after it,
  // and the bar.
  void Show(const RunProgress& progress, const std::string& figures);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  std::string m_strShownText;
  int m_nShownRange = -1;
  int m_nShownPosition = -1;
};
