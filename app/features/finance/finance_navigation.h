#pragma once
// Where the Finance screen's user moves between the overview, the finance areas and the page open
// in the pane. Two forms: the side rail (224 wide: the caption "FINANCE WORKSPACE", "Overview",
// "Resume " and the page title, a divider, one entry per area, and at the bottom the user's name
// and the workspace host), used when the screen is at least 800 wide; and the strip above the
// content ("Overview", one button per area, "Resume page") used below that.

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

class OrvelButton;
class QBoxLayout;
class QLabel;

class FinanceNavigation : public QWidget {
    Q_OBJECT
public:
    enum class Form { Rail, Strip };
    static constexpr int kRailWidth = 224;

    struct State {
        // Area key and title, for the areas that have pages, in catalog order.
        QList<std::pair<QString, QString>> areas;
        // The selected area's key, or empty for none.
        QString selectedArea;
        bool overviewSelected = false;
        // The title of the page opened last; none before any page is opened.
        std::optional<QString> resumeTitle;
        bool resumeSelected = false;
        QString userName;
        QString host;
    };

    FinanceNavigation(Form form, QWidget *parent = nullptr);

    Form form() const { return _form; }
    void setState(const State &state);

    OrvelButton *overviewButton() const { return _overview; }
    OrvelButton *resumeButton() const { return _resume; }
    // The entry of an area, or null.
    OrvelButton *areaButton(const QString &key) const;

Q_SIGNALS:
    void overview();
    void resume();
    void browse(const QString &areaKey);

private:
    OrvelButton *entry(const QString &text, char32_t glyph);
    static void mark(OrvelButton *button, bool selected);

    Form _form;
    QBoxLayout *_areasLayout = nullptr;
    OrvelButton *_overview = nullptr;
    OrvelButton *_resume = nullptr;
    QList<std::pair<QString, OrvelButton *>> _areas;
    QList<std::pair<QString, QString>> _shownAreas;
    QLabel *_user = nullptr;
    QLabel *_host = nullptr;
};
