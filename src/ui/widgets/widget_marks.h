#pragma once

#include <QByteArray>
#include <QObject>
#include <QVariant>

// A mark put on a widget with setProperty. It is looked for among the widget's
// dynamic properties only: QObject::property first searches every property the
// class declares, and the keyboard's target walk asks thousands of widgets.
inline QVariant widgetMark(const QObject* object, const char* name) {
    const QList<QByteArray> names = object->dynamicPropertyNames();
    for (const QByteArray& present : names)
        if (present == name) return object->property(name);
    return {};
}
