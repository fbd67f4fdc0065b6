/*
 * Turns settings texts, command-line arguments and colour slots into start-up decisions and
 * ready-made console lines. The functions keep no state between calls and carry nothing out
 * themselves: the caller acts on what they return. AutoConnectKeys also reads the program's shared
 * list of favourite servers.
 */
#include "mainwindow/StartupRules.h"

#include <QFileInfo>
#include <QLocale>

#include "core/HomePage.h"
#include "core/SystemPackage.h"
#include "servers/colServerSetting.h"

UpdateGate DecideUpdateCheck(const QString &checkNew, const QString &checkDate, const QDate &today)
{
    UpdateGate g;
    if (checkNew != QLatin1String("1"))
        return g;
    g.menuTicked = true;
    if (checkDate.isEmpty()) {
        g.runCheck = true;
        return g;
    }
    const QDate stored = QDate::fromString(checkDate.trimmed(), QStringLiteral("MM/dd/yyyy"));
    if (!stored.isValid()) {
        g.badDate = true;
        g.runCheck = true;
        return g;
    }
    // daysTo is negative for a past date: with today 01/15, a stored 01/08 gives -7 and the check
    // runs, while 01/09 gives -6 and it waits. A future date gives a positive number and does not
    // run it.
    g.runCheck = today.daysTo(stored) < -6;
    return g;
}

// Must keep the format DecideUpdateCheck parses, or stored dates would read as bad.
QString CheckDateText(const QDate &date)
{
    return date.toString(QStringLiteral("MM/dd/yyyy"));
}

int LeadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    while (i < t.size() && t[i].isDigit())
        ++i;
    bool ok = false;
    // Only the sign and digits reach toInt, so "12abc" gives 12. A lone sign, no digits or a
    // number too large for int fails and gives 0.
    const int v = t.left(i).toInt(&ok);
    return ok ? v : 0;
}

QStringList WizardArguments(bool profilesOn, const QStringList &programArguments)
{
    if (!profilesOn || programArguments.isEmpty())
        return {};
    QString last = programArguments.last();
    // Reduced to its file name: the name never carries a path to the wizard.
    last = QFileInfo(last.replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    // Cutting the whole suffix keeps underscores in a name: "my_name_channel.ini" gives "my_name".
    // Other file names end at their first underscore: "bob_x.ini" gives "bob".
    static const QLatin1String suffix("_channel.ini");
    QString name;
    if (last.endsWith(suffix, Qt::CaseInsensitive))
        name = last.left(last.size() - suffix.size());
    else
        name = last.section(QLatin1Char('_'), 0, 0);
    if (name.isEmpty())
        return {};
    return {name};
}

QList<ConsoleLine> WelcomeLines(const ColorSlotArray &colors)
{
    const int color = colors[46] == 1 ? 0 : 1;
    const QString bold(QChar(2));
    const QStringList texts{
        QStringLiteral("Thanks for using ") + QLatin1String(MainCaption),
        QStringLiteral("If you need any help , press F1 or go to the Help Menu"),
        QStringLiteral("Our website is located at ") + HomePageBase() +
            QStringLiteral("/site, come check it out"),
        QStringLiteral("Email ") + bold + SupportEmailAddress() + bold +
            QStringLiteral(" if you have any problems/questions/concerns"),
        QStringLiteral("Check out our Online Forums at ") + HomePageBase() + QStringLiteral("/forum/"),
    };
    QList<ConsoleLine> lines;
    for (const QString &t : texts)
        lines.append({t, color});
    return lines;
}

QList<ConsoleLine> UpdateNoticeLines(const ColorSlotArray &colors, const QString &version, const QString &dor,
                                     const QString &packageName)
{
    // Red text would vanish if slot 46 were red too, so 4 there switches the notice to 1.
    const int color = colors[46] == 4 ? 1 : 4;
    const QDate date = QDate::fromString(dor.trimmed(), QStringLiteral("MM/dd/yyyy"));
    // The C locale keeps month names English on every desktop: "01/09/2005" becomes "Jan 09 2005".
    // A text that is no valid date is shown unchanged.
    const QString shown = date.isValid() ? QLocale::c().toString(date, QStringLiteral("MMM dd yyyy")) : dor;
    return {
        {QStringLiteral("- Newer Version of Velmora available as of ") + shown + QLatin1Char('.'), color},
        {QStringLiteral("- Velmora Version ") + version + QStringLiteral(" now available for Download. "), color},
        {packageName.isEmpty() ? QStringLiteral("- To Update now, press F12.")
                               : QStringLiteral("- ") + SystemPackageUpdateLine(packageName),
         color},
    };
}

QList<int> AutoConnectKeys(bool hasCommandLine, bool profileMode)
{
    QList<int> keys;
    if (hasCommandLine && !profileMode)
        return keys;
    const auto fav = program().FavoriteServers;
    if (!fav)
        return keys;
    // Keys without an entry (a /server entry made meanwhile sits from 1001 on)
    // are skipped.
    const int n = fav->Count();
    for (int i = 0; i < n; ++i) {
        const auto entry = fav->Item(qint16(i));
        if (entry && entry->AutoStart())
            keys.append(i);
    }
    return keys;
}
