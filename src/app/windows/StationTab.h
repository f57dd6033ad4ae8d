#pragma once

#include <QWidget>

class PreferenceStore;

// How the station runs: starting, rescanning, waiting after failures, the
// preview, the prompts and the desktop session.
class StationTab : public QWidget
{
    Q_OBJECT
public:
    explicit StationTab(PreferenceStore &store, QWidget *parent = nullptr);
};
