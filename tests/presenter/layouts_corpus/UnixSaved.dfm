object fraSmall: TfraSmall
  Left = 0
  Top = 0
  Width = 320
  Height = 240
  TabOrder = 0
  object actList: TActionList
    Images = frmOrderMain.ilToolbar
    object actRefresh: TAction
      Category = 'View'
      Caption = #1054#1073#1085#1086#1074#1080#1090#1100
      ShortCut = 116
      OnExecute = actRefreshExecute
    end
  end
  object pnlBody: TPanel
    Align = alClient
    PopupMenu = dmMain.pmCommon
  end
end