/*
 * Encodes and parses DNS messages, and on top of that keeps a browser's picture of the services
 * announced over multicast DNS. PTR queries go out at start and again on a timer; each response is
 * parsed whole, then merged into maps of services, announced names and host addresses. PTR records
 * bring instances in or take them out, SRV records give them a host and port, and A and AAAA
 * records give the host its addresses. Signals go out after the maps are updated, because
 * listeners may call resolve() or stop() from inside them.
 */
#include "head_link/dns_sd.h"

#include <QNetworkDatagram>
#include <QtEndian>

namespace tarvo::head_link {

namespace dns {

namespace {

// A pointer at offset 44 may lead back to a label at 40 and so be reached again, which the
// backwards rule in nameAt() does not stop. This limit ends such a loop: the 33rd jump fails the
// name.
constexpr int kMaxPointerJumps = 32;

// The labels of a name text, with "\." and "\\" unescaped.
QStringList labelsOf(const QString& name)
{
    QStringList labels;
    QString current;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A backslash takes the next character literally, so "a\.b.local" gives "a.b" and "local".
        // A lone backslash at the very end stays as it is.
        if (c == QLatin1Char('\\') && i + 1 < name.size()) {
            current.append(name.at(++i));
        } else if (c == QLatin1Char('.')) {
            labels.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // A final dot adds no label, so "x.local." and "x.local" split alike. An empty label in the
    // middle, as in "a..b", is kept and makes encodeName() fail.
    if (!current.isEmpty())
        labels.append(current);
    return labels;
}

QString escapeLabel(const QString& label)
{
    QString escaped = label;
    // Backslashes must be doubled before dots are escaped. In the other order "a.b" would become
    // "a\\.b", which labelsOf() splits into "a\" and "b".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('.'), QStringLiteral("\\."));
    return escaped;
}

// A cursor over a datagram it refers to but does not own, so the bytes must outlive it. A read
// that fails leaves the position where it was; skip() checks nothing, so callers ask has() first.
class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    bool has(qsizetype count) const { return m_at + count <= m_data.size(); }
    qsizetype at() const { return m_at; }
    void skip(qsizetype count) { m_at += count; }

    std::optional<quint16> u16()
    {
        if (!has(2))
            return std::nullopt;
        const quint16 value = qFromBigEndian<quint16>(m_data.constData() + m_at);
        m_at += 2;
        return value;
    }
    std::optional<quint32> u32()
    {
        if (!has(4))
            return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(m_data.constData() + m_at);
        m_at += 4;
        return value;
    }
    // A name at the current place, following compression pointers.
    std::optional<QString> name()
    {
        auto read = nameAt(m_at);
        if (!read)
            return std::nullopt;
        m_at = read->second;
        return read->first;
    }
    // The name at `offset` and the offset just after it where it starts.
    std::optional<std::pair<QString, qsizetype>> nameAt(qsizetype offset) const
    {
        QStringList labels;
        qsizetype position = offset;
        // Set once, at the terminating zero or at the first pointer, whichever comes first, since
        // that is where the data after the name goes on. For a 4-byte label at 40 and a pointer at
        // 44, the end is 46 wherever the pointer leads.
        std::optional<qsizetype> end;
        int jumps = 0;
        qsizetype length = 0;
        while (true) {
            if (position >= m_data.size())
                return std::nullopt;
            const quint8 size = quint8(m_data.at(position));
            if (size == 0) {
                if (!end)
                    end = position + 1;
                break;
            }
            // Both top bits set mark a two-byte pointer whose other 14 bits are an offset from the
            // start of the message: C0 0C leads to offset 12.
            if ((size & 0xC0) == 0xC0) {
                if (position + 1 >= m_data.size() || ++jumps > kMaxPointerJumps)
                    return std::nullopt;
                const qsizetype target = ((size & 0x3F) << 8) | quint8(m_data.at(position + 1));
                if (!end)
                    end = position + 2;
                if (target >= position) // pointers only lead backwards
                    return std::nullopt;
                position = target;
                continue;
            }
            // Of the remaining sizes, those with one top bit set are refused, which leaves plain
            // labels of 1 to 63 bytes that must lie wholly inside the datagram.
            if ((size & 0xC0) != 0 || position + 1 + size > m_data.size())
                return std::nullopt;
            length += size + 1;
            if (length > 255)
                return std::nullopt;
            labels.append(escapeLabel(QString::fromUtf8(m_data.constData() + position + 1, size)));
            position += 1 + size;
        }
        return std::pair<QString, qsizetype>(labels.join(QLatin1Char('.')), *end);
    }

private:
    const QByteArray& m_data;
    qsizetype m_at = 0;
};

void putU16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

} // namespace

// Writes each label behind its length byte and ends with a zero: "a.local" becomes 1, "a", 5,
// "local", 0, which is 9 bytes. Lengths above 63 would set the top bits that mark a pointer.
std::optional<QByteArray> encodeName(const QString& name)
{
    QByteArray out;
    for (const QString& label : labelsOf(name)) {
        const QByteArray bytes = label.toUtf8();
        if (bytes.isEmpty() || bytes.size() > 63)
            return std::nullopt;
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    if (out.size() > 255)
        return std::nullopt;
    return out;
}

QByteArray query(const QList<std::pair<QString, quint16>>& questions)
{
    QByteArray body;
    int count = 0;
    for (const auto& [name, type] : questions) {
        const auto encoded = encodeName(name);
        // A name that cannot be encoded is left out and not counted, so the count in the header
        // matches the questions in the body. If none is left, the result is a bare 12-byte header.
        if (!encoded)
            continue;
        body.append(*encoded);
        putU16(body, type);
        putU16(body, 1); // class IN, multicast answer wanted
        ++count;
    }
    QByteArray out;
    putU16(out, 0); // id
    putU16(out, 0); // flags: a standard query
    putU16(out, quint16(count));
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, 0);
    return out + body;
}

std::optional<Message> parse(const QByteArray& datagram)
{
    Reader reader(datagram);
    const auto id = reader.u16();
    const auto flags = reader.u16();
    const auto questions = reader.u16();
    const auto answers = reader.u16();
    const auto authority = reader.u16();
    const auto additional = reader.u16();
    // The six header fields are read first and checked together; if one is missing, the values
    // read after it do not matter because the whole message is refused.
    if (!id || !flags || !questions || !answers || !authority || !additional)
        return std::nullopt;
    Message message;
    message.response = (*flags & 0x8000) != 0;
    for (int i = 0; i < *questions; ++i) {
        // The 4 bytes after a question's name are its type and class, which are not used here.
        if (!reader.name() || !reader.has(4))
            return std::nullopt;
        reader.skip(4);
    }
    // Answer, authority and additional records share one layout, so a single loop reads all three
    // sections.
    const int records = int(*answers) + int(*authority) + int(*additional);
    for (int i = 0; i < records; ++i) {
        Record record;
        const auto name = reader.name();
        const auto type = reader.u16();
        const auto klass = reader.u16();
        const auto ttl = reader.u32();
        const auto length = reader.u16();
        if (!name || !type || !klass || !ttl || !length || !reader.has(*length))
            return std::nullopt;
        const qsizetype dataStart = reader.at();
        record.name = *name;
        record.type = *type;
        record.ttl = *ttl;
        bool keep = true;
        switch (*type) {
        case Ptr: {
            // Read from dataStart without moving the reader, so that the skip by the stated length
            // below works for every type. The name's pointers may lead outside the record, but its
            // own bytes must end within it.
            const auto target = reader.nameAt(dataStart);
            if (!target || target->second > dataStart + *length)
                return std::nullopt;
            record.target = target->first;
            break;
        }
        case Srv: {
            // SRV data is priority, weight and port, 2 bytes each, and then the host name, which
            // takes at least 1 byte. Hence the minimum of 7, the port at offset 4 and the name at
            // offset 6.
            if (*length < 7)
                return std::nullopt;
            record.port = qFromBigEndian<quint16>(datagram.constData() + dataStart + 4);
            const auto target = reader.nameAt(dataStart + 6);
            if (!target || target->second > dataStart + *length)
                return std::nullopt;
            record.target = target->first;
            break;
        }
        case A:
            if (*length != 4)
                return std::nullopt;
            record.address = QHostAddress(qFromBigEndian<quint32>(datagram.constData() + dataStart));
            break;
        case Aaaa: {
            if (*length != 16)
                return std::nullopt;
            Q_IPV6ADDR bytes;
            memcpy(bytes.c, datagram.constData() + dataStart, 16);
            record.address = QHostAddress(bytes);
            break;
        }
        default:
            keep = false;
        }
        reader.skip(*length);
        if (keep)
            message.records.append(record);
    }
    return message;
}

} // namespace dns

namespace {

// The wait between browse queries starts at 1 second and doubles to 2, 4, 8, 16 and 32; the next
// doubling, 64, is cut to this limit.
constexpr std::chrono::milliseconds kMaxRequery{60000};

} // namespace

DnsSdBrowser::DnsSdBrowser(QString serviceType, quint16 port, QObject* parent)
    : QObject(parent), m_domain(serviceType + QStringLiteral(".local")), m_port(port)
{
    // Single shot because each timeout starts the timer again with a longer wait.
    m_requery.setSingleShot(true);
    connect(&m_requery, &QTimer::timeout, this, [this] {
        sendBrowseQuery();
        m_interval = std::min(m_interval * 2, kMaxRequery);
        m_requery.start(m_interval);
    });
}

DnsSdBrowser::~DnsSdBrowser()
{
    stop();
}

bool DnsSdBrowser::start()
{
    if (m_socket)
        return true;
    auto* socket = new QUdpSocket(this);
    // Sharing the port lets the browser run beside other multicast DNS software on the same
    // machine that shares it too.
    if (!socket->bind(QHostAddress::AnyIPv4, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        delete socket;
        return false;
    }
    QList<QNetworkInterface> joined;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        // A loopback interface is accepted even when it does not report multicast support.
        if (!(flags & QNetworkInterface::CanMulticast) && !(flags & QNetworkInterface::IsLoopBack))
            continue;
        bool hasIpv4 = false;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            hasIpv4 = hasIpv4 || entry.ip().protocol() == QAbstractSocket::IPv4Protocol;
        if (hasIpv4 && socket->joinMulticastGroup(kGroup, iface))
            joined.append(iface);
    }
    if (joined.isEmpty()) {
        delete socket;
        return false;
    }
    // The members are set only once a group is joined, so a failed start leaves the browser
    // stopped and start() can be tried again. They must be set before the first query, because
    // send() does nothing without a socket.
    m_socket = socket;
    m_interfaces = joined;
    connect(m_socket, &QUdpSocket::readyRead, this, &DnsSdBrowser::onReadyRead);
    m_interval = std::chrono::milliseconds(1000);
    sendBrowseQuery();
    m_requery.start(m_interval);
    return true;
}

// The maps of services, names and addresses are kept, so after a restart the instances already
// known are not reported as found again.
void DnsSdBrowser::stop()
{
    m_requery.stop();
    if (!m_socket)
        return;
    for (const QNetworkInterface& iface : std::as_const(m_interfaces))
        m_socket->leaveMulticastGroup(kGroup, iface);
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
    m_interfaces.clear();
}

void DnsSdBrowser::resolve(const QString& instance)
{
    // Creates the entry when the instance is not known yet, so the wish to resolve it is
    // remembered until its records arrive.
    Service& service = m_services[instance.toLower()];
    m_instanceNames.insert(instance.toLower(), instance);
    service.wanted = true;
    if (service.host.isEmpty()) {
        send(dns::query({{instance, dns::Srv}}));
        return;
    }
    if (!m_addresses.contains(service.host.toLower()))
        send(dns::query({{service.host, dns::A}, {service.host, dns::Aaaa}}));
    resolveKnown();
}

void DnsSdBrowser::sendBrowseQuery()
{
    send(dns::query({{m_domain, dns::Ptr}}));
}

void DnsSdBrowser::send(const QByteArray& datagram)
{
    if (!m_socket)
        return;
    // A multicast datagram leaves through one interface, so it is sent once for each interface
    // that joined the group.
    for (const QNetworkInterface& iface : std::as_const(m_interfaces)) {
        m_socket->setMulticastInterface(iface);
        m_socket->writeDatagram(datagram, kGroup, m_port);
    }
}

void DnsSdBrowser::onReadyRead()
{
    // The socket is tested on every round because handle() emits signals, and a listener that
    // calls stop() deletes it.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (const auto message = dns::parse(datagram.data()); message && message->response)
            handle(*message);
    }
}

void DnsSdBrowser::handle(const dns::Message& message)
{
    const QString domain = m_domain.toLower();
    QStringList newlyFound;
    QStringList gone;
    // Addresses of a host in this message replace what was known of it.
    QHash<QString, QStringList> addresses;
    for (const dns::Record& record : message.records) {
        const QString name = record.name.toLower();
        switch (record.type) {
        case dns::Ptr: {
            if (name != domain)
                break;
            const QString key = record.target.toLower();
            // A TTL of 0 withdraws the instance. Its entry goes too, along with the request to
            // resolve it, so an instance that comes back must be resolved anew. The announced name
            // is looked up before it is removed.
            if (record.ttl == 0) {
                if (m_services.remove(key) > 0 || m_instanceNames.contains(key))
                    gone.append(m_instanceNames.value(key, record.target));
                m_instanceNames.remove(key);
            } else if (!m_instanceNames.contains(key)) {
                m_instanceNames.insert(key, record.target);
                m_services[key]; // keeps what an earlier SRV record said
                newlyFound.append(record.target);
            }
            break;
        }
        case dns::Srv:
            // An SRV record may come before the PTR record of its instance; it is stored all the
            // same, and resolveKnown() passes over it until the name is known.
            if (record.ttl > 0 && name.endsWith(domain)) {
                Service& service = m_services[name];
                service.host = record.target;
                service.port = record.port;
            }
            break;
        case dns::A:
        case dns::Aaaa:
            if (record.ttl > 0)
                addresses[name].append(record.address.toString());
            break;
        default:
            break;
        }
    }
    // Stored before the signals, so a found() listener that calls resolve() can be answered at
    // once from records of this same message.
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it)
        m_addresses.insert(it.key(), it.value());
    for (const QString& instance : std::as_const(gone))
        Q_EMIT lost(instance);
    for (const QString& instance : std::as_const(newlyFound))
        Q_EMIT found(instance);
    resolveKnown();
}

void DnsSdBrowser::resolveKnown()
{
    struct Resolution {
        QString instance;
        QStringList addresses;
        quint16 port;
    };
    QList<Resolution> ready;
    for (auto it = m_services.begin(); it != m_services.end(); ++it) {
        Service& service = it.value();
        if (!service.wanted || service.host.isEmpty() || !m_instanceNames.contains(it.key()))
            continue;
        const QStringList known = m_addresses.value(service.host.toLower());
        // An unchanged list is not reported twice. The comparison heeds order, so the same
        // addresses in another order count as a change.
        if (known.isEmpty() || known == service.lastResolved)
            continue;
        // Noted before the signal goes out, so a listener that calls resolve() again from inside
        // it does not set off the same report once more.
        service.lastResolved = known;
        ready.append(Resolution{m_instanceNames.value(it.key()), known, service.port});
    }
    // Listeners may call back into the browser: emit once the walk is over.
    for (const Resolution& r : std::as_const(ready))
        Q_EMIT resolved(r.instance, r.addresses, r.port);
}

} // namespace tarvo::head_link

#include "moc_dns_sd.cpp"
