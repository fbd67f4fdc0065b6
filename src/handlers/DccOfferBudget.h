#pragma once
// Flood bounds of the DCC layer: every offer that waits for the user's answer
// and every chat or transfer accepted without asking holds a place, counted
// per sender and in all. When the places are taken further offers are
// refused; the refusals of a burst are told in one folded console line.

#include <QHash>
#include <QStringList>
#include <QString>
#include <memory>

class QObject;

class DccOfferBudget {
public:
    // A held place; the place is given back when the last copy goes.
    using Place = std::shared_ptr<void>;

    // A place for the sender (a nick, or a peer's address for the DCC
    // Server; compared folded), or null when its bound or the total bound
    // ([DCC Options] DCCMaxOffersPerNick / DCCMaxOffers) is reached. A
    // refusal is counted for the folded line on the connection's console.
    Place Take(const QString &sender, int connectionKey);
    int Held() const;
    int HeldBy(const QString &sender) const;

    DccOfferBudget();

private:
    struct State {
        QHash<QString, int> held;
        int total = 0;
        QHash<QString, int> refused;
        QStringList refusedOrder;
        int refusedTotal = 0;
        int key = 0;
        bool flushPending = false;
        qint64 firstRefusal = 0;
        qint64 lastRefusal = 0;
    };
    static void arm(const std::weak_ptr<State> &weak, int ms);
    static void flush(const std::weak_ptr<State> &weak);
    static void scheduleFlush(const std::shared_ptr<State> &state);
    std::shared_ptr<State> m_state;
};

// The program's budget (made on first use).
DccOfferBudget &dccOfferBudget();
// Keeps the place until the object is destroyed.
void HoldPlaceWhileAlive(QObject *object, DccOfferBudget::Place place);
