/*
 * Defines the virtual destructor that lets Destroy delete derived classifiers.
 */
#include "libtrestle/cls/KVX_ViewClassifier.h"

KVX_ViewClassifier::~KVX_ViewClassifier() = default;
