object MainForm: TFrame
  Left = 0
  Top = 0
  Width = 1024
  Height = 680
  Tag = 1
  TabOrder = 0
  object MainMenu: TMainMenu
    Left = 48
    Top = 96
    object DocumentsItem: TMenuItem
      Caption = 'Id=Documents@Caption=Документы'
    end
    object LibrariesItem: TMenuItem
      Caption = 'Id=Libraries@Caption=Справочники'
    end
    object SystemItem: TMenuItem
      Caption = 'Id=cptSystem@Caption=Система'
      object SettingsItem: TMenuItem
        Caption = 'ShowSettings'
      end
      object OptionsItem: TMenuItem
        Caption = 'ShowOptions'
      end
      object LoadChangesItem: TMenuItem
        Caption = 'LoadChanges'
      end
      object SysLogItem: TMenuItem
        Caption = 'ShowSysLog'
      end
      object AboutItem: TMenuItem
        Caption = 'ShowAbout'
      end
      object QuitItem: TMenuItem
        Caption = 'Quit'
      end
    end
  end
  object NavigationBar: TToolBar
    Left = 0
    Top = 0
    Width = 1024
    Height = 58
    AutoSize = True
    ButtonHeight = 54
    ButtonWidth = 96
    Caption = '@navigation'
    ShowCaptions = True
    TabOrder = 0
  end
  object WorkArea: TPanel
    Left = 0
    Top = 58
    Width = 1024
    Height = 594
    Align = alClient
    BevelOuter = bvNone
    Caption = '@WorkArea?ViewType=Paged'
    ShowCaption = False
    TabOrder = 1
  end
  object StatusPanel: TPanel
    Left = 0
    Top = 652
    Width = 1024
    Height = 28
    Align = alBottom
    BevelOuter = bvNone
    Caption = ''
    ShowCaption = False
    TabOrder = 2
    object CheckPanel: TPanel
      Left = 0
      Top = 0
      Width = 148
      Height = 28
      Align = alLeft
      BevelOuter = bvNone
      Caption = 'CheckSendingStatus'
      ShowCaption = False
      TabOrder = 0
      object CheckDatePanel: TPanel
        Left = 28
        Top = 0
        Width = 120
        Height = 28
        Align = alRight
        BevelOuter = bvNone
        Caption = 'Date'
        ShowCaption = False
        TabOrder = 0
      end
    end
    object ProgressPanel: TPanel
      Left = 148
      Top = 0
      Width = 876
      Height = 28
      Align = alClient
      BevelOuter = bvNone
      Caption = 'VisualState?childlayout=StatusBar'
      ShowCaption = False
      TabOrder = 1
    end
  end
end
