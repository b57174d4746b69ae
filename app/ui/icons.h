#pragma once
// The application's icons. Screens name glyphs by the code points of the icon font they were
// designed with; resources/icons/glyphs.txt maps each code point, by its role, to an outline icon
// of the Fluent UI System Icons set, bundled as ":/icons/<code point>.svg" and filled here in the
// colour asked for. Every icon of the application comes from that one table and one style.
// An unknown code point draws a neutral rounded square, never nothing.
// Also the three drawn icons the font lacks: sticker, mention and end-call (the phone glyph turned).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <optional>

class QPainter;

namespace icons {

inline constexpr char32_t kPerson = 0xF12C;
inline constexpr char32_t kGroup = 0xF154;
inline constexpr char32_t kStar = 0xF171;
inline constexpr char32_t kStarFilled = 0xF172;
inline constexpr char32_t kArrange = 0xF181;
inline constexpr char32_t kCart = 0xF195;
inline constexpr char32_t kSend = 0xF19C;
inline constexpr char32_t kSearch = 0xF1A0;
inline constexpr char32_t kTrendUp = 0xF1B2;
inline constexpr char32_t kChevronRight = 0xF1B5;
inline constexpr char32_t kRetry = 0xF1BC;
inline constexpr char32_t kQrCode = 0xF1D1;
inline constexpr char32_t kProjects = 0xF1DB;
inline constexpr char32_t kPhone = 0xF1F9;
inline constexpr char32_t kAttach = 0xF203;
inline constexpr char32_t kMenu = 0xF227;
inline constexpr char32_t kMail = 0xF233;
inline constexpr char32_t kWarning = 0xF25F;
inline constexpr char32_t kGift = 0xF288;
inline constexpr char32_t kDocument = 0xF29C;
inline constexpr char32_t kFolder = 0xF2A1;
inline constexpr char32_t kReceipt = 0xF2B3;
inline constexpr char32_t kQuote = 0xF2BC;
inline constexpr char32_t kImage = 0xF2C0;
inline constexpr char32_t kOpenExternal = 0xF2DA;
inline constexpr char32_t kEditForm = 0xF2EB;
inline constexpr char32_t kContacts = 0xF32A;
inline constexpr char32_t kChat = 0xF330;
inline constexpr char32_t kClose = 0xF346;
inline constexpr char32_t kDismissCircle = 0xF349;
inline constexpr char32_t kCheckCircle = 0xF355;
inline constexpr char32_t kMoments = 0xF363;
inline constexpr char32_t kCalendar = 0xF365;
inline constexpr char32_t kBookmark = 0xF37C;
inline constexpr char32_t kApproval = 0xF391;
inline constexpr char32_t kArrowUp = 0xF396;
inline constexpr char32_t kBack = 0xF398;
inline constexpr char32_t kArrowDown = 0xF399;
inline constexpr char32_t kApps = 0xF39B;
inline constexpr char32_t kWallet = 0xF3B9;
inline constexpr char32_t kDownload = 0xF150;
inline constexpr char32_t kLock = 0xF3F4;
inline constexpr char32_t kEye = 0xF3FA;
inline constexpr char32_t kEyeOff = 0xF3FB;
// The activity screen and the Me page.
inline constexpr char32_t kBell = 0xF113;
inline constexpr char32_t kCheckAll = 0xF35A;
inline constexpr char32_t kSignOut = 0xF3C1;
inline constexpr char32_t kSettings = 0xF6AA;
// The conversation inbox and the accounts screens.
inline constexpr char32_t kAdd = 0xF109;
inline constexpr char32_t kBellOff = 0xF11B;
inline constexpr char32_t kCheckmark = 0xF294;
inline constexpr char32_t kNote = 0xF2F7;
// Code blocks.
inline constexpr char32_t kCopy = 0xF32C;
// The file library.
inline constexpr char32_t kHistory = 0xF13F;
inline constexpr char32_t kPeopleTeam = 0xF1C5;
inline constexpr char32_t kUpload = 0xF1F0;
inline constexpr char32_t kGrid = 0xF1F1;
inline constexpr char32_t kList = 0xF1F4;
inline constexpr char32_t kErrorCircle = 0xF2AD;
inline constexpr char32_t kChevronUp = 0xF2BA;
inline constexpr char32_t kChevronDown = 0xF2BB;
inline constexpr char32_t kDelete = 0xF34C;
inline constexpr char32_t kMore = 0xF3E0;
inline constexpr char32_t kUndo = 0xF3E1;
inline constexpr char32_t kShare = 0xF3E2;
inline constexpr char32_t kFolderAdd = 0xF3E3;
// The chat composer's formatting bar and tools.
inline constexpr char32_t kBold = 0xF7E0;
inline constexpr char32_t kItalic = 0xF7E1;
inline constexpr char32_t kStrikethrough = 0xF7E2;
inline constexpr char32_t kCode = 0xF7E3;
inline constexpr char32_t kCodeBlock = 0xF7E4;
inline constexpr char32_t kTextQuote = 0xF7E5;
inline constexpr char32_t kMic = 0xF7E6;
inline constexpr char32_t kEdit = 0xF7E8;
inline constexpr char32_t kSave = 0xF7E9;
inline constexpr char32_t kEmoji = 0xF7EA;
inline constexpr char32_t kUrgent = 0xF7EB;
inline constexpr char32_t kSchedule = 0xF7EC;
inline constexpr char32_t kPoll = 0xF7ED;
inline constexpr char32_t kUnderline = 0xF7EE;
inline constexpr char32_t kNumberedList = 0xF7EF;
inline constexpr char32_t kDraft = 0xF7F0;
inline constexpr char32_t kLinkTo = 0xF240;
// Calls and meetings.
inline constexpr char32_t kMicOff = 0xF8A1;
inline constexpr char32_t kVideo = 0xF8A2;
inline constexpr char32_t kVideoOff = 0xF8A3;
inline constexpr char32_t kShareScreen = 0xF8A4;
inline constexpr char32_t kShareScreenStop = 0xF8A5;
inline constexpr char32_t kSpeaker = 0xF8A6;
inline constexpr char32_t kMinimize = 0xF8A7;
inline constexpr char32_t kMaximize = 0xF8A8;

// Whether the table has a glyph for the code point.
bool has(char32_t codePoint);
// Draws the glyph into the box (a square is best) in the colour.
void paint(QPainter &painter, char32_t codePoint, const QRectF &box, const QColor &color);
QPixmap pixmap(char32_t codePoint, qreal size, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon icon(char32_t codePoint, qreal size, const QColor &color);

// The sticker outline (a sheet with a peeled corner), stroked 0.085 of the side.
void paintSticker(QPainter &painter, const QRectF &square, const QColor &color);
// The phone glyph turned by -135 degrees about its centre.
void paintEndCall(QPainter &painter, const QRectF &square, const QColor &color);

} // namespace icons

// One glyph at a size and colour; decorative, so hidden from assistive technology.
class IconView : public QWidget {
    Q_OBJECT
public:
    // Without a colour the icon follows the theme's icon colour.
    explicit IconView(char32_t codePoint, qreal size = 0, std::optional<QColor> color = std::nullopt,
                      QWidget *parent = nullptr);

    char32_t codePoint() const { return _codePoint; }
    void setCodePoint(char32_t codePoint);
    void setColor(std::optional<QColor> color);
    void setIconSize(qreal size);
    qreal iconSize() const;
    QColor color() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t _codePoint;
    qreal _size;
    std::optional<QColor> _color;
};

// The drawn sticker icon, at the theme's icon size (24 when none) unless given.
class OrvelStickerIcon : public IconView {
    Q_OBJECT
public:
    explicit OrvelStickerIcon(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "@" centred in a square of the given size (else the theme's icon size), in the application
// typeface without fallbacks, never scaled by the text-size setting.
class OrvelMentionIcon : public IconView {
    Q_OBJECT
public:
    explicit OrvelMentionIcon(qreal size = 0, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The phone glyph turned to "hang up".
class OrvelEndCallIcon : public IconView {
    Q_OBJECT
public:
    explicit OrvelEndCallIcon(qreal size, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
