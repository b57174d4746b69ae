#pragma once
// The frame the file library's sheets ("Details", "Manage access") share: the page bar with the
// sheet's title, a scrolled page that the sheet fills, a thin progress bar and the error line with
// its "Retry", and "Close" at the foot, which pops the sheet. While the sheet writes, "Close" is
// disabled and the modal refuses to close.

#include <QString>
#include <functional>

class Notice;
class OrvelButton;
class QProgressBar;
class QVBoxLayout;
class QWidget;

class FileSheetFrame {
public:
    // Builds the frame on the sheet, which has no layout yet; "Close" is named closeName.
    FileSheetFrame(QWidget *sheet, const QString &title, const QString &closeName);
    FileSheetFrame(const FileSheetFrame &) = delete;
    FileSheetFrame &operator=(const FileSheetFrame &) = delete;

    // The scrolled page: the parent of what the sheet shows, laid out top to bottom.
    QWidget *page() const { return _page; }
    QVBoxLayout *content() const { return _content; }

    // Adds the progress bar and the error line at this point of the page; "Retry" calls retry.
    void addStatus(std::function<void()> retry);
    // The progress shows while loading or busy, the error line shows error (none when empty), and
    // "Close" is enabled unless busy.
    void showState(bool loading, bool busy, const QString &error);
    // Holds the modal open (or lets it close again) around a write.
    void holdOpen(bool busy);

    // Empties a list of rows that the sheet builds anew.
    static void clearRows(QVBoxLayout *rows);

private:
    QWidget *_sheet;
    QWidget *_page;
    QVBoxLayout *_content;
    QProgressBar *_progress = nullptr;
    Notice *_notice = nullptr;
    OrvelButton *_close;
};
