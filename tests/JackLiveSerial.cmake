# Included by CTest after the GoogleTest cases are discovered: the live JACK tests run alone.
set_tests_properties(JackLive.TheApplicationOnJackPlaysWhatTheRenderToolRendersAndSurvivesItsServer
                     JackLive.EveryWayOfQuittingSavesTheStateAndLeavesJackCleanly
                     JackLive.OnStagePresetsByKeysAndMidiTempoFromTransportAndTapsTrailsBypassAndBadInput
                     JackLive.HeadlessItPlaysFollowsMidiClockSurvivesItsServerAndWaitsForOne
                     JackLive.AWindowStartedBeforeItsServerSaysSoAndPlaysOnceTheServerStarts
                     JackLive.JalvDrivesTheLv2PluginThroughItsControlPorts
                     PROPERTIES RUN_SERIAL TRUE)
